/*
 * Starts and stops the server application. InitInstance registers the window class before it
 * creates the frame that uses it, and ExitInstance undoes this in reverse.
 */
#include "server/app/quorbusapp.h"

#include "platform/afx/commandids.h"
#include "server/app/aboutdlg.h"
#include "server/app/mainframe.h"
#include "server/app/msg/stringtable.h"
#include "server/app/windowclass.h"

// Calls the free function because LoadString must not be used before the base class is
// constructed.
CQuorbusApp::CQuorbusApp() : CWinApp(ServerText(afx::AFX_IDS_APP_TITLE))
{
    OnCommand(afx::ID_APP_ABOUT, [this] {
        CAboutDlg about(m_frame.get());
        about.DoModal();
    });
}

CQuorbusApp::~CQuorbusApp()
{
    if (m_frame || m_classRegistered)
        ExitInstance();
}

bool CQuorbusApp::InitInstance()
{
    m_className = LoadString(afx::AFX_IDS_APP_TITLE);
    if (!RegisterWindowClass(m_className))
        return false;
    m_classRegistered = true;

    SetRegistryKey(LoadString(130));
    LoadStdProfileSettings(4);

    // The factory must be set before InitInstance runs.
    if (m_makeTemplate)
        AddDocTemplate(m_makeTemplate());

    EnableShellOpen();
    m_frame = std::make_unique<CMainFrame>();
    // On failure the class stays registered until ExitInstance, or the destructor, removes it.
    if (!m_frame->Create(m_className, GetShellOpenService())) {
        m_frame.reset();
        return false;
    }
    m_pMainWnd = m_frame.get();
    RegisterShellFileTypes();

    if (!m_commandLine.empty())
        OpenDocumentFile(m_commandLine);

    m_frame->DragAcceptFiles();
    m_frame->ShowWindow(m_nCmdShow);
    RaiseProcessPriority(); // a refusal leaves the normal priority
    return true;
}

int CQuorbusApp::ExitInstance()
{
    int code = CWinApp::ExitInstance();
    // Cleared before the frame it points to is destroyed; the window class goes last, once its
    // window is gone.
    m_pMainWnd = nullptr;
    m_frame.reset();
    if (m_classRegistered) {
        UnregisterWindowClass(m_className);
        m_classRegistered = false;
    }
    return code;
}

std::string CQuorbusApp::LoadString(std::uint32_t id) const
{
    std::string text;
    if (LoadServerString(id, text))
        return text;
    return CWinApp::LoadString(id);
}
