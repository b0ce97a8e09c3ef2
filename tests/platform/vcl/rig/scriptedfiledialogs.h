#pragma once

// A scripted file dialog service for tests: every dialog is logged (its whole request) and
// answered from a queue, as the real dialog would: a chosen name that the selected filter would
// not list fails the test (patterns ignore case), a save adds the default extension to a name
// without one, and ofFileMustExist refuses a missing file (the test fails, the dialog cancels).
// A dialog with no answer queued fails the test and cancels. Before it answers, the dialog
// dispatches what is ready, as a real dialog's loop would (`during` runs first). Plugged in for
// its lifetime.

#include "platform/vcl/dialogs.h"

#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace vcltest {

class ScriptedFileDialogs : public vcl::FileDialogService {
public:
    ScriptedFileDialogs();
    ~ScriptedFileDialogs() override;

    // The path the user picks (relative names are taken in the request's initial folder).
    void Answer(const std::string& path) { m_answers.emplace_back(path); }
    void Cancel() { m_answers.emplace_back(std::nullopt); }
    bool Run(vcl::FileDialogRequest& request) override;

    std::vector<vcl::FileDialogRequest> log;
    std::function<void(const vcl::FileDialogRequest&)> during;

private:
    vcl::FileDialogService* m_previous = nullptr;
    std::deque<std::optional<std::string>> m_answers;
};

} // namespace vcltest
