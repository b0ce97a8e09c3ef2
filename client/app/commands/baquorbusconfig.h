#pragma once

// Saves a control's modifiable values to a configuration file, writes them as a text report, and
// loads such a file back into a control: lines of name, TAB and value in "MutableItemList" order.
// A save or report writes a temporary file renamed over the old one only once every value was
// read, so a failure keeps the old file. Loading parses the whole file first, locks the control's
// I/O (a failure stops it before any write), writes each value with a synchronous poke, asking
// whether to go on after a value that fails (Yes, No, Yes to All), and ends with SaveValues. The
// progress window goes and the status text is put back on every way out. Failures pass on as
// exceptions. The control is not owned and must outlive the call. User-interface thread only.

#include "client/app/commands/commandcontrol.h"
#include "client/lib/bastatuspanel.h"
#include "platform/vcl/component.h"

#include <functional>
#include <string>
#include <vector>

namespace client {

class TBConfigProgress;

class TBAQuorbusConfig : public vcl::TComponent {
public:
    // Takes the user's decimal separator; raises "Internal error: unrecognized DecimalSeparator"
    // when it is neither "," nor ".".
    explicit TBAQuorbusConfig(vcl::TComponent* owner = nullptr);
    ~TBAQuorbusConfig() override;

    const std::string& FileName() const { return m_fileName; }
    TCommandControl* Device() const { return m_device; }
    void SetDevice(TCommandControl* device) { m_device = device; }
    TBAStatusPanel& StatusPanel() { return m_statusPanel; }
    char DecimalSeparator() const { return m_separator; }

    void SaveToFile(const std::string& fileName);
    void CreateReport(const std::string& fileName, int decimalPlaces);
    void LoadFromFile(const std::string& fileName);
    void ParseFile(std::vector<std::string>& names, std::vector<std::string>& values);

    // Tests: called with the progress window once it is shown.
    std::function<void(TBConfigProgress&)> OnProgress;

    // The other one of "," and "." (raises for any other separator).
    static char OtherSeparator(char separator);

protected:
    void Notification(vcl::TComponent* component, vcl::TOperation operation) override;

private:
    void Write(const std::string& fileName, bool report, int decimalPlaces);

    std::string m_fileName;
    TCommandControl* m_device = nullptr;
    TBAStatusPanel m_statusPanel{this};
    char m_separator = '.';
    char m_otherSeparator = ',';
};

} // namespace client
