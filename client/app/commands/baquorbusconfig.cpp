/*
 * Moves item values between a control and a text file, one item at a time and in list order.
 * Saving and reporting share Write, which differs only in texts and in how reals are formatted;
 * loading parses everything into two parallel vectors before it touches the control. Small guard
 * objects restore the status text and give back each item, so an exception at any step leaves
 * neither behind. Without a device, a save commits an empty file and a load only checks the file's
 * syntax.
 */
#include "client/app/commands/baquorbusconfig.h"

#include "client/app/commands/bconfigfile.h"
#include "client/app/commands/bconfigprogress.h"
#include "platform/vcl/dialogs.h"
#include "platform/vcl/exception.h"
#include "platform/vcl/sysutils.h"
#include "platform/vcl/variant.h"

#include <memory>

namespace client {

namespace {

// Gives the part after the last slash: "/a/b.cfg" becomes "b.cfg", and a name without a slash
// comes back whole.
std::string WithoutFolder(const std::string& path)
{
    const std::size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Puts the status text back on every way out.
class StatusScope {
public:
    // Copies the present text before the body replaces it. Scopes may nest, since each one
    // restores what it found.
    StatusScope(TBAStatusPanel& panel, const std::string& text) : m_panel(panel), m_previous(panel.GetText())
    {
        m_panel.SetText(text);
    }
    ~StatusScope() { m_panel.SetText(m_previous); }
    StatusScope(const StatusScope&) = delete;
    StatusScope& operator=(const StatusScope&) = delete;

private:
    // A reference, so the panel must outlive the scope.
    TBAStatusPanel& m_panel;
    std::string m_previous;
};

// Each use of an item is given back, also when reading or writing it fails.
class ItemUse {
public:
    ItemUse(TCommandControl& control, const std::string& name) : m_control(control), m_name(name)
    {
        m_item = control.AddItem(name);
    }
    ~ItemUse() { Release(); }
    ItemUse(const ItemUse&) = delete;
    ItemUse& operator=(const ItemUse&) = delete;
    TCommandItem* operator->() const { return m_item; }
    // Can be called early and again by the destructor; the use is given back once.
    void Release()
    {
        if (!m_item)
            return;
        // Cleared before the call, so that a release that throws is not tried a second time. The
        // arrow operator must not be used after this.
        m_item = nullptr;
        try {
            m_control.ReleaseItem(m_name);
        } catch (...) {
            // Releasing only lowers a count; nothing to report.
        }
    }

private:
    TCommandControl& m_control;
    std::string m_name;
    TCommandItem* m_item = nullptr;
};

// The caller owns the window, and it disappears when the returned pointer is destroyed. A null
// caption keeps the one set by the window's constructor.
std::unique_ptr<TBConfigProgress> ShowProgress(int maximum, const std::string& fileName, const char* caption,
                                               const std::function<void(TBConfigProgress&)>& onProgress)
{
    auto progress = std::make_unique<TBConfigProgress>(nullptr);
    if (caption)
        progress->SetCaption(caption);
    progress->SetMaximum(maximum);
    progress->SetFileLabel(WithoutFolder(fileName));
    progress->Show();
    if (onProgress)
        onProgress(*progress);
    return progress;
}

// The server's text of a real as the report shows it; a text that is no number stays as it came.
std::string ReportReal(const std::string& text, int decimalPlaces)
{
    // The text is parsed and written again with a fixed number of decimals: "2.5" with two places
    // becomes "2.50" where the point is the decimal separator.
    double value = 0;
    try {
        value = vcl::StrToFloat(text);
    } catch (const vcl::EConvertError&) {
        return text;
    }
    return vcl::FloatToStrF(value, vcl::TFloatFormat::ffFixed, 9, decimalPlaces);
}

} // namespace

char TBAQuorbusConfig::OtherSeparator(char separator)
{
    if (separator == ',')
        return '.';
    if (separator == '.')
        return ',';
    throw vcl::Exception("Internal error: unrecognized DecimalSeparator");
}

// m_separator is declared before m_otherSeparator in the class and so is initialised first;
// swapping the declarations would pass an unset value to OtherSeparator.
TBAQuorbusConfig::TBAQuorbusConfig(vcl::TComponent* owner)
    : vcl::TComponent(owner), m_separator(vcl::DecimalSeparator()), m_otherSeparator(OtherSeparator(m_separator))
{
}

TBAQuorbusConfig::~TBAQuorbusConfig() = default;

void TBAQuorbusConfig::Notification(vcl::TComponent* component, vcl::TOperation operation)
{
    vcl::TComponent::Notification(component, operation);
    if (operation == vcl::opRemove)
        m_statusPanel.StatusBarDestroyed(component);
}

// The zero is not used, because decimal places count only for a report.
void TBAQuorbusConfig::SaveToFile(const std::string& fileName) { Write(fileName, false, 0); }

void TBAQuorbusConfig::CreateReport(const std::string& fileName, int decimalPlaces)
{
    Write(fileName, true, decimalPlaces);
}

void TBAQuorbusConfig::Write(const std::string& fileName, bool report, int decimalPlaces)
{
    m_fileName = fileName;
    // Created before any item is read, so a folder that cannot be written fails at once. If a read
    // below throws, the destructor removes the temporary file.
    TBConfigFile file(fileName);
    StatusScope status(m_statusPanel, report ? "Creating Report..." : "Writing configuration values...");
    if (m_device) {
        const std::vector<std::string> names = m_device->GetMutableItemList();
        auto progress = ShowProgress(static_cast<int>(names.size()), fileName, report ? "Creating Report" : nullptr,
                                     OnProgress);
        for (const std::string& name : names) {
            // Lives for one pass of the loop, so no more than one item is held at a time.
            ItemUse item(*m_device, name);
            std::string value = item->ReadValue();
            if (report && item->DataType() == TCommandDataType::Real)
                value = ReportReal(value, decimalPlaces);
            file.WriteLine(item->Name(), value);
            progress->Step();
        }
    }
    // Reached only when every value was read; until here the target file is unchanged.
    file.Commit();
}

// Reads the file named by m_fileName, so LoadFromFile sets that first. Pairs are appended:
// names[i] belongs to values[i], and vectors that are not empty keep their old entries in front.
void TBAQuorbusConfig::ParseFile(std::vector<std::string>& names, std::vector<std::string>& values)
{
    const std::string text = TBConfigFile::ReadText(m_fileName);
    StatusScope status(m_statusPanel, "Parsing configuration file...");
    TBConfigFile::Parse(text, m_fileName, names, values);
}

void TBAQuorbusConfig::LoadFromFile(const std::string& fileName)
{
    m_fileName = fileName;
    std::vector<std::string> names;
    std::vector<std::string> values;
    try {
        ParseFile(names, values);
    } catch (const std::exception& e) {
        // ParseFile has ended by now, so the status text is already restored while the box is
        // open.
        vcl::MessageDlg("Configuration Error: " + std::string(e.what()) + "\r\n" + "Configuration is not loaded.",
                        vcl::TMsgDlgType::mtError, vcl::mbOK);
        throw;
    }
    if (!m_device)
        return;
    // Two steps more than there are values, for the saving at the end: 10 items give a maximum of
    // 12.
    auto progress = ShowProgress(static_cast<int>(values.size()) + 2, fileName, nullptr, OnProgress);
    StatusScope status(m_statusPanel, "Configuring control...");
    // A failed lock stops the load before anything is written.
    m_device->Shutdown();
    bool yesToAll = false;
    for (std::size_t i = 0; i < names.size(); ++i) {
        const std::string& name = names[i];
        ItemUse item(*m_device, name);
        try {
            std::string value = values[i];
            const TCommandDataType type = item->DataType();
            // Only a string may be empty. The exception goes to the handler below, so the user
            // gets the same question as for a refused value.
            if (value.empty() && type != TCommandDataType::String)
                throw vcl::Exception("Error in config file: value of " + name + " item cannot be empty.");
            if (type == TCommandDataType::Real) {
                // Lets a file written under the other separator load here: with "." in use, "1,5"
                // is sent as "1.5". Only the first occurrence is replaced.
                const std::size_t other = value.find(m_otherSeparator);
                if (other != std::string::npos)
                    value[other] = m_separator;
            }
            item->SetValueSync(value);
        } catch (const std::exception&) {
            // Once Yes to All was chosen, later failures are passed over without a box.
            if (!yesToAll) {
                const int answer = vcl::MessageDlg("Configuration Error: " + name +
                                                       " does not exist or the value being loaded is invalid.  "
                                                       "Continue loading?",
                                                   vcl::TMsgDlgType::mtWarning, vcl::mbYesNoYesToAll);
                if (answer == vcl::mrYesToAll)
                    yesToAll = true;
                else if (answer != vcl::mrYes)
                    throw;
            }
        }
        vcl::Sleep(1);
        // Gives the item back before the bar moves on; the destructor then finds nothing to do.
        item.Release();
        progress->Step();
    }
    m_device->SaveValues();
    progress->Step();
    progress->Step();
}

} // namespace client
