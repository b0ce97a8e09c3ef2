#pragma once

// The service that asks the user for a file to open or a name to save under. The framework sees
// only this interface; the application plugs in the Qt dialogs (platform/afxui), tests a scripted
// one. User-interface thread only. The dialog runs a modal loop (counted, see modalloop.h).

#include <deque>
#include <optional>
#include <string>

namespace afx {

struct FileDialogRequest {
    bool open = true; // false: save
    std::string title;
    std::string fileName;   // proposed name or path
    std::string filter;     // "Network Definition Files (*.net)"
    std::string defaultExt; // ".net"; added to a typed name without one
    std::string initialFolder;
};

class FileDialogService {
public:
    virtual ~FileDialogService() = default;
    // The chosen path; nullopt when the user cancelled.
    virtual std::optional<std::string> Ask(const FileDialogRequest& request) = 0;

    // Until one is plugged in, a headless one that always cancels.
    static FileDialogService& Current();
    // Plugs service in (not owned); null goes back to the headless one. Returns the previous one.
    static FileDialogService* SetCurrent(FileDialogService* service);
};

// Answers from a script, in order, and keeps the requests; with the script used up it cancels.
// Plugs itself in while it lives.
class ScriptedFileDialogs : public FileDialogService {
public:
    ScriptedFileDialogs();
    ~ScriptedFileDialogs() override;

    void Answer(std::string path) { m_answers.emplace_back(std::move(path)); }
    void Cancel() { m_answers.emplace_back(std::nullopt); }

    std::optional<std::string> Ask(const FileDialogRequest& request) override;

    std::deque<FileDialogRequest> requests;

private:
    std::deque<std::optional<std::string>> m_answers;
    FileDialogService* m_previous;
};

} // namespace afx
