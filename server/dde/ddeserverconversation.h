#pragma once

// One DDE conversation a client opened with the server: a hidden window "DDE Server" that decodes
// the client's messages for one topic, hands them to the topic and its items and acknowledges them.
// While one of its requests waits for data, every further message but WM_DDE_TERMINATE is held in
// arrival order and replayed once the request is answered.
//
// Ownership: the server creates and deletes conversations (afx::CWnd::Delete, since the end may come
// from inside the conversation's own handler). The topic and the advised items are not owned.
// Memory: what the client hands over is freed as the DDE rules say; after the end, held and late
// messages are freed as for a conversation that is not connected.
// Failures: an unreadable item atom raises afx::CResourceException, a block that cannot be locked or
// freed afx::CMemoryException; the message is then answered negatively and the exception reported
// in the framework's error box. User-interface thread only.

#include "platform/afx/wnd.h"
#include "server/dde/ddeitem.h"
#include "server/dde/ddeserverconvoutput.h"

#include <deque>
#include <string_view>
#include <vector>

class DdeTopic;

class DdeServerConversation : public afx::CWnd {
    AFX_DECLARE_DYNAMIC(DdeServerConversation)
public:
    class OnTerminateCallback : public afx::CObject {
    public:
        // The client ended the conversation (or the server destroyed its window while connected).
        // The callee may destroy the window and Delete() the conversation.
        virtual void OnConvTerminate(DdeServerConversation* conversation) = 0;
    };

    struct DdeMsg {
        win::UINT message;
        win::WPARAM wParam;
        win::LPARAM lParam;
    };

    DdeServerConversation(win::HWND client, DdeTopic* topic);
    // Destroys a window that still exists, which ends the conversation.
    ~DdeServerConversation() override;

    // Creates the window and sends the client the initiate acknowledgement with new atoms of the
    // service's and the topic's names. True when the window exists; IsConnected() tells whether
    // the acknowledgement reached the client (its atoms are deleted when it did not).
    bool Create(std::string_view serviceName, OnTerminateCallback* callback);

    void OnRequestDone();
    void DropAdvises();

    DdeTopic* GetTopic() const { return m_topic; }
    win::HWND GetClient() const { return m_output.m_client; }
    bool IsConnected() const { return m_connected; }
    bool IsBusy() const { return m_busy; }
    std::size_t GetHeldCount() const { return m_held.size(); }

protected:
    win::LRESULT OnDestroy(win::WPARAM, win::LPARAM);
    win::LRESULT OnClose(win::WPARAM, win::LPARAM);
    win::LRESULT OnDdeAck(win::WPARAM, win::LPARAM);
    win::LRESULT OnDdeAdvise(win::WPARAM, win::LPARAM);
    win::LRESULT OnDdeUnadvise(win::WPARAM, win::LPARAM);
    win::LRESULT OnDdeExecute(win::WPARAM, win::LPARAM);
    win::LRESULT OnDdePoke(win::WPARAM, win::LPARAM);
    win::LRESULT OnDdeRequest(win::WPARAM, win::LPARAM);
    win::LRESULT OnDdeTerminate(win::WPARAM, win::LPARAM);
    AFX_DECLARE_MESSAGE_MAP()

private:
    class RequestDone final : public DdeItem::OnRequestDoneCallback {
    public:
        explicit RequestDone(DdeServerConversation* conversation) : m_conversation(conversation) {}
        void OnRequestDone() override { m_conversation->OnRequestDone(); }
        void OnRequestDropped() override { m_conversation->m_pendingItem = nullptr; }

    private:
        DdeServerConversation* m_conversation;
    };

    // True (message kept) while busy.
    bool Hold(win::UINT message, win::WPARAM wParam, win::LPARAM lParam);
    // Unpacks a request or unadvise. False when there is nothing to answer now: the message is
    // held, or the conversation has ended (its atom is then deleted).
    bool TakeItemMessage(win::UINT message, win::WPARAM wParam, win::LPARAM lParam, win::UINT_PTR* low,
                         win::UINT_PTR* atom);
    // The item named by the atom; throws CResourceException when the atom cannot be read.
    DdeItem* FindItem(win::ATOM atom);
    win::LRESULT Run(const DdeMsg& m);
    // The conversation ends: its pending request, links and held messages go.
    void End();

    DdeServerConvOutput m_output;
    std::deque<DdeMsg> m_held;
    bool m_busy = false;
    OnTerminateCallback* m_terminate = nullptr;
    DdeTopic* m_topic;
    bool m_connected = false;
    std::vector<DdeItem*> m_advised;
    RequestDone m_requestDone{this};
    DdeItem* m_pendingItem = nullptr; // holds this conversation's waiting request
};
