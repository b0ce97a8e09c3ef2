#pragma once

// The application object: one per process, reached with CWinApp::Current(). It keeps the profile
// settings (under Software\<company>\<application name>), the recent-file list, the document
// templates, the start-up show state, and the application's commands: File New (57600), File
// Open (57601), the recent files (57616..), Exit (57665). The main frame routes to it last.
// Messages and file names are asked through the message-box and file-dialog services.
// User-interface thread only.

#include "platform/afx/cmdtarget.h"
#include "platform/afx/profilestore.h"
#include "platform/afx/recentfilelist.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace afx {

class CDocTemplate;
class CDocument;
class CFrameHost;

class CWinApp : public CCmdTarget {
public:
    // Becomes the current application until destroyed.
    explicit CWinApp(std::string appName);
    ~CWinApp() override;

    static CWinApp* Current();

    virtual bool InitInstance() { return true; }
    // Closes every document without asking.
    virtual int ExitInstance();

    const std::string& GetAppName() const { return m_appName; }

    // The profile key becomes Software\<company>\<application name>.
    void SetRegistryKey(const std::string& company);
    // Reads the recent-file list (size entries; 0: none).
    void LoadStdProfileSettings(std::size_t recentFiles = 4);
    const CProfileStore& GetProfile() const { return *m_profile; }
    int GetProfileInt(const std::string& section, const std::string& entry, int defaultValue) const;
    std::string GetProfileString(const std::string& section, const std::string& entry,
                                 const std::string& defaultValue = {}) const;
    bool WriteProfileInt(const std::string& section, const std::string& entry, int value) const;
    bool WriteProfileString(const std::string& section, const std::string& entry, const std::string& value) const;

    CRecentFileList* GetRecentFileList() const { return m_recent.get(); }
    // Newest first; written to the profile at once.
    virtual void AddToRecentFileList(const std::string& path);

    void AddDocTemplate(std::unique_ptr<CDocTemplate> docTemplate);
    const std::vector<std::unique_ptr<CDocTemplate>>& GetDocTemplates() const { return m_templates; }

    // Opens the file with the template that fits it best; a path already open activates that
    // document's frame and gives that document. Null on failure (reported).
    virtual CDocument* OpenDocumentFile(const std::string& path);
    bool SaveAllModified();
    void CloseAllDocuments();

    // The shell's open protocol: service = the program's file name (without folder and extension),
    // topic "System". The service itself is the frame window's.
    void EnableShellOpen();
    const std::string& GetShellOpenService() const { return m_shellOpenService; }
    // Writes each template's file type into the settings store, under
    // HKEY_CURRENT_USER\Software\Classes: the extension, the type's name, the open command and
    // its shell execute ([open("%1")] to the shell-open service). False when the store refuses.
    bool RegisterShellFileTypes() const;
    // This program's full path.
    static std::string ProgramPath();

    // A shell command: [open("path")] is accepted (true) and the file then opened as File Open,
    // once no modal loop runs; anything else is refused (false).
    virtual bool OnDDECommand(const std::string& command);

    // The application's message box: the current presenter, captioned with the application name.
    // Returns the button; 0 when no box could be shown.
    virtual int DoMessageBox(const std::string& text, std::uint32_t style, std::uint32_t helpId = 0);
    // The framework's texts; the application gives its own string table by overriding.
    virtual std::string LoadString(std::uint32_t id) const;
    // Asks for a file to open or a name to save under; false when cancelled.
    virtual bool DoPromptFileName(std::string& fileName, bool open, CDocTemplate* docTemplate);

    // Help: the help commands (ID_HELP_INDEX .. ID_DEFAULT_HELP) and dialogs' Help buttons end here,
    // with the command and a context (0: none). Without a hook, help does nothing.
    std::function<void(std::uint32_t command, std::uint32_t context)> m_helpHook;
    void WinHelp(std::uint32_t command, std::uint32_t context = 0)
    {
        if (m_helpHook)
            m_helpHook(command, context);
    }

    // The frame commands end in, and Exit closes; not owned.
    CFrameHost* m_pMainWnd = nullptr;
    // How the main frame first shows: SW_HIDE 0, SW_SHOWNORMAL 1, SW_SHOWMINIMIZED 2.
    int m_nCmdShow;

    // QB_SHOWWINDOW as a show state: 0 and 2 as given, anything else normal.
    static int ShowCommandFromEnvironment();
    // Asks for the high priority class; false (and nothing else) when the system refuses.
    static bool RaiseProcessPriority();
    // "[open(\"path\")]" → path; nullopt for any other text.
    static std::optional<std::string> ParseOpenCommand(const std::string& command);

protected:
    void OnFileNew();
    void OnFileOpen();
    void OnOpenRecentFile(std::uint32_t id);
    void OnAppExit();

private:
    std::string m_appName;
    std::string m_shellOpenService;
    std::unique_ptr<CProfileStore> m_profile;
    std::unique_ptr<CRecentFileList> m_recent;
    std::vector<std::unique_ptr<CDocTemplate>> m_templates;
};

// Replaces each "%1" of text by arg.
std::string FormatMessageText(const std::string& text, const std::string& arg);

} // namespace afx
