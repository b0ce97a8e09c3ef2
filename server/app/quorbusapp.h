#pragma once

// The server's application: registers the program's window class ("Quorbus Server", by which
// clients find a running server), selects the settings key Software\Brenmar\Quorbus Server with
// four recent files, adds the document type, creates and shows the main frame, serves the
// shell's open protocol, opens the command line as one file, and asks for high priority. Its
// texts come from the server's string table. User-interface thread only.

#include "platform/afx/doctemplate.h"
#include "platform/afx/winapp.h"

#include <functional>
#include <memory>
#include <string>

class CMainFrame;

class CQuorbusApp : public afx::CWinApp {
public:
    CQuorbusApp();
    ~CQuorbusApp() override;

    // False ends the program. commandLine: the program's arguments as one path (empty: none).
    bool InitInstance() override;
    // Destroys the frame, unregisters the window class when registered, then the framework's exit.
    int ExitInstance() override;

    std::string LoadString(std::uint32_t id) const override;

    CMainFrame* GetMainFrame() const { return m_frame.get(); }
    const std::string& GetWindowClassName() const { return m_className; }
    bool IsClassRegistered() const { return m_classRegistered; }

    // The document type added at start-up; none until the program's document type is given.
    std::function<std::unique_ptr<afx::CDocTemplate>()> m_makeTemplate;
    std::string m_commandLine;

private:
    std::string m_className;
    bool m_classRegistered = false;
    std::unique_ptr<CMainFrame> m_frame;
};
