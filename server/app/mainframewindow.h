#pragma once

// The main frame's platform window, of the program's own class ("Quorbus Server"), by which
// other processes find a running server. It carries the frame's clock ticks (WM_APP+1) and
// failed-connection notices (WM_APP+2), acts on WM_CLOSE by closing the frame (the server's
// other windows ignore it), and serves the shell's open-document DDE service: initiates for the
// service (any case) and topic "System" open a conversation whose executes go to the
// application. Owned by the frame; user-interface thread only.

#include "platform/afx/wnd.h"
#include "server/app/shellopentopic.h"
#include "server/dde/ddeserverconversation.h"

#include <list>
#include <string>

class CMainFrame;

inline constexpr win::UINT WM_CLOCK_TICK = win::WM_APP + 1;
inline constexpr win::UINT WM_CONNECTION_FAILED = win::WM_APP + 2;

class MainFrameWindow : public afx::CWnd {
public:
    explicit MainFrameWindow(CMainFrame* frame) : m_frame(frame) {}
    // Ends the open shell conversations and destroys the window.
    ~MainFrameWindow() override;

    // service: the shell-open service name; empty serves none.
    bool Create(const std::string& className, const std::string& title, const std::string& service);
    void SetShellOpenService(std::string service) { m_service = std::move(service); }
    int GetShellConversationCount() const { return static_cast<int>(m_conversations.size()); }

protected:
    win::LRESULT OnCloseMessage(win::WPARAM, win::LPARAM);
    win::LRESULT OnClockTickMessage(win::WPARAM, win::LPARAM);
    win::LRESULT OnConnectionFailedMessage(win::WPARAM, win::LPARAM);
    win::LRESULT OnDdeInitiate(win::WPARAM, win::LPARAM);
    win::LRESULT OnDestroyMessage(win::WPARAM, win::LPARAM);
    AFX_DECLARE_MESSAGE_MAP()

private:
    class Terminated final : public DdeServerConversation::OnTerminateCallback {
    public:
        explicit Terminated(MainFrameWindow* window) : m_window(window) {}
        void OnConvTerminate(DdeServerConversation* conversation) override;

    private:
        MainFrameWindow* m_window;
    };

    void EndConversations();

    CMainFrame* m_frame;
    std::string m_service;
    ShellOpenTopic m_topic;
    std::list<DdeServerConversation*> m_conversations;
    Terminated m_terminated{this};
};
