#pragma once

#include "platform/afx/exception.h"
#include "platform/tapi/tapi.h"
#include "server/link/core/messageids.h"

#include <cstdint>
#include <string>

// A failed telephony call: the LINEERR_ result code, and where a dialog raised it, its source
// file and line. The text is "TAPI error:", a line break, ": " and the code's name where it has
// one, then the file and line in parentheses where they are set.
class CTAPIException : public afx::CException {
    AFX_DECLARE_DYNAMIC(CTAPIException)
public:
    explicit CTAPIException(tapi::LONG result, const char* file = nullptr, int line = 0)
        : m_result(result), m_file(file), m_line(line)
    {
    }

    tapi::LONG GetResult() const { return m_result; }
    const char* GetFile() const { return m_file; }
    int GetLine() const { return m_line; }

    // Copies the text into buf, cut to size (always NUL-terminated when size > 0); the help
    // context 37100 goes to *helpContext. Always true.
    bool GetErrorMessage(char* buf, unsigned size, unsigned* helpContext = nullptr) const;
    std::string GetErrorMessage() const;
    const char* what() const noexcept override { return "TAPI error"; }

private:
    tapi::LONG m_result;
    const char* m_file;
    int m_line;
};

// Throws CTAPIException for a non-zero result (a negative one for the asynchronous requests).
void ThrowIfTapiError(tapi::LONG result);

// String ids of the telephony texts.
namespace TapiMsg {
inline constexpr std::uint32_t ErrorPrefix = 37100; // "TAPI error:\n"
inline constexpr std::uint32_t ReconfigureInUse =
    MsgId::ReconfigureInUse;                          // "This operation is attempting to reconfigure ..."
inline constexpr std::uint32_t UnnamedDevice = 37300; // "<unnamed device>"
inline constexpr std::uint32_t Disabled =
    MsgId::TapiDisabled; // "\nTAPI subsystem disabled. Use serial connection only."
inline constexpr std::uint32_t AppTitle = 57344;
} // namespace TapiMsg

// The text of a string id, with the few telephony texts built in where the string table lacks them.
std::string TapiText(std::uint32_t id);
