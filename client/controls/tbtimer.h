#pragma once

// A timer value as hours, minutes and seconds, with the steps of the timer editor and its text
// forms: "HH:MM:SS.ss" (two digits at least for each field, two decimals of seconds in the
// locale's notation). Reading refuses what cannot be a timer text instead of guessing.

#include "platform/vcl/object.h"

#include <cstdint>
#include <string>

namespace client {

enum TBTimerUnit { tuHours = 0, tuMinutes = 1, tuSeconds = 2 };

class TBTimer : public vcl::TObject {
public:
    std::uint32_t Hours() const { return m_hours; }
    std::uint32_t Minutes() const { return m_minutes; }
    float Seconds() const { return m_seconds; }
    void Set(std::uint32_t hours, std::uint32_t minutes, float seconds);

    void StepUp(int unit);
    void StepDown(int unit);

    // One field as shown ("07", "03", "07.50").
    std::string FieldText(int unit, char decimalSeparator) const;
    // The text written to the control: hours:minutes:seconds.
    std::string Text(char decimalSeparator) const;

    // A text from the server: at most 19 characters, split at the first two ':'. False (and
    // nothing changed) when it is no timer text.
    bool SetFromText(const std::string& text, char decimalSeparator);
    // Typed fields: minutes above 58 become 59, seconds of 59 or more 59. False (and nothing
    // changed) when a field is not a number, is negative or does not fit.
    bool SetFromFields(const std::string& hours, const std::string& minutes, const std::string& seconds,
                       char decimalSeparator);

private:
    std::uint32_t m_hours = 0;
    std::uint32_t m_minutes = 0;
    float m_seconds = 0;
};

} // namespace client
