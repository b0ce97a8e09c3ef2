/*
 * Keeps one process-wide service pointer and falls back to a cancelling object while it is null. A
 * scripted service saves the previous pointer and restores it when destroyed, so nested ones must
 * end in reverse order.
 */
#include "platform/afx/filedialogservice.h"

#include "platform/afx/modalloop.h"

namespace afx {

namespace {

class Headless final : public FileDialogService {
public:
    std::optional<std::string> Ask(const FileDialogRequest&) override { return std::nullopt; }
};

Headless g_headless;
FileDialogService* g_current = nullptr;

} // namespace

FileDialogService& FileDialogService::Current() { return g_current ? *g_current : g_headless; }

FileDialogService* FileDialogService::SetCurrent(FileDialogService* service)
{
    FileDialogService* previous = g_current;
    g_current = service;
    return previous;
}

ScriptedFileDialogs::ScriptedFileDialogs() : m_previous(SetCurrent(this)) {}

ScriptedFileDialogs::~ScriptedFileDialogs() { SetCurrent(m_previous); }

std::optional<std::string> ScriptedFileDialogs::Ask(const FileDialogRequest& request)
{
    // Counted like a real dialog, so work posted with PostWhenNotModal waits until this returns.
    ModalLoopScope modal;
    requests.push_back(request);
    if (m_answers.empty())
        return std::nullopt;
    auto answer = std::move(m_answers.front());
    m_answers.pop_front();
    return answer;
}

} // namespace afx
