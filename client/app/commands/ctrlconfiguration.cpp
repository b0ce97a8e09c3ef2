/*
 * Each command asks for a file first and only then creates a configuration object, gives it the
 * control and the status bar, and lets it do the work. A cancelled dialog therefore leaves the
 * control untouched. The configuration object lives for one command, so nothing carries over
 * between calls.
 */
#include "client/app/commands/ctrlconfiguration.h"

#include "client/app/commands/baquorbusconfig.h"
#include "platform/vcl/dialogs.h"

namespace client {

namespace {

// Leaves fileName unchanged on a cancel. The extension is for names typed without one: "unit" with
// "cfg" becomes "unit.cfg".
bool AskSave(const char* filter, const char* extension, std::string& fileName)
{
    vcl::TSaveDialog dialog;
    dialog.Filter = filter;
    dialog.DefaultExt = extension;
    dialog.Options = vcl::ofOverwritePrompt | vcl::ofHideReadOnly;
    if (!dialog.Execute())
        return false;
    fileName = dialog.FileName;
    return true;
}

} // namespace

bool TCtrlConfiguration::Save(TCommandControl* control, vcl::TCustomStatusBar* statusBar)
{
    std::string fileName;
    if (!AskSave(kConfigFilter, "cfg", fileName))
        return false;
    TBAQuorbusConfig config;
    config.SetDevice(control);
    config.StatusPanel().SetStatusBar(statusBar);
    // Returns no result; a failure leaves as an exception, so reaching the next line means the
    // file was saved.
    config.SaveToFile(fileName);
    return true;
}

bool TCtrlConfiguration::Report(TCommandControl* control, vcl::TCustomStatusBar* statusBar, int decimalPlaces)
{
    std::string fileName;
    if (!AskSave(kReportFilter, "txt", fileName))
        return false;
    TBAQuorbusConfig config;
    config.SetDevice(control);
    config.StatusPanel().SetStatusBar(statusBar);
    config.CreateReport(fileName, decimalPlaces);
    return true;
}

bool TCtrlConfiguration::Load(TCommandControl* control, vcl::TCustomStatusBar* statusBar)
{
    vcl::TOpenDialog dialog;
    dialog.Filter = kConfigFilter;
    // The file has to exist already, unlike in the save dialogs, which ask before overwriting one.
    dialog.Options = vcl::ofHideReadOnly | vcl::ofPathMustExist | vcl::ofFileMustExist;
    if (!dialog.Execute())
        return false;
    TBAQuorbusConfig config;
    config.SetDevice(control);
    config.StatusPanel().SetStatusBar(statusBar);
    config.LoadFromFile(dialog.FileName);
    return true;
}

} // namespace client
