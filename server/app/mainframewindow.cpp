/*
 * Routes the main window's messages to the frame and keeps the list of open DDE conversations. An
 * initiate that matches the service and topic creates a conversation and lists it once it is
 * connected. It leaves the list either through the terminate callback or through EndConversations,
 * and both take it off the list before disposing of it. The destructor and WM_DESTROY both drain
 * the list, so a second drain simply finds it empty.
 */
#include "server/app/mainframewindow.h"

#include "platform/afx/exception.h"
#include "platform/win/atom.h"
#include "server/app/mainframe.h"

#include <algorithm>
#include <cctype>

using namespace win;

namespace {

// Sizes are compared first because std::equal reads as many characters of b as a has. The unsigned
// char casts are needed because std::tolower is undefined for negative values other than EOF.
bool SameNoCase(std::string_view a, std::string_view b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

void Dispose(DdeServerConversation* conversation)
{
    conversation->DestroyWindow();
    conversation->Delete();
}

} // namespace

AFX_BEGIN_MESSAGE_MAP(MainFrameWindow, afx::CWnd)
AFX_ON_MESSAGE(WM_CLOSE, OnCloseMessage)
AFX_ON_MESSAGE(WM_CLOCK_TICK, OnClockTickMessage)
AFX_ON_MESSAGE(WM_CONNECTION_FAILED, OnConnectionFailedMessage)
AFX_ON_MESSAGE(WM_DDE_INITIATE, OnDdeInitiate)
AFX_ON_MESSAGE(WM_DESTROY, OnDestroyMessage)
AFX_END_MESSAGE_MAP()

MainFrameWindow::~MainFrameWindow()
{
    EndConversations();
    if (m_hWnd)
        DestroyWindow();
}

bool MainFrameWindow::Create(const std::string& className, const std::string& title, const std::string& service)
{
    // Set before the window exists, since OnDdeInitiate compares against it as soon as messages
    // can arrive.
    m_service = service;
    return CreateEx(0, className, title, 0, 0, 0, 0, 0, 0);
}

void MainFrameWindow::EndConversations()
{
    // Popping before disposal means a terminate callback raised by the disposal no longer finds
    // the entry and cannot dispose of it twice. Taking the front anew each time keeps no iterator
    // across that call.
    while (!m_conversations.empty()) {
        DdeServerConversation* c = m_conversations.front();
        m_conversations.pop_front();
        Dispose(c);
    }
}

void MainFrameWindow::Terminated::OnConvTerminate(DdeServerConversation* conversation)
{
    auto& list = m_window->m_conversations;
    auto it = std::find(list.begin(), list.end(), conversation);
    // A conversation that is not listed yet, or was already popped, is left to the code that holds
    // it.
    if (it == list.end())
        return;
    list.erase(it);
    Dispose(conversation);
}

LRESULT MainFrameWindow::OnCloseMessage(WPARAM, LPARAM)
{
    // Closing goes through the frame (save prompts, documents, and a wait for modal loops);
    // the window itself goes when the frame does.
    if (m_frame)
        m_frame->CloseFrame();
    return 0;
}

LRESULT MainFrameWindow::OnClockTickMessage(WPARAM, LPARAM)
{
    if (m_frame)
        m_frame->OnClockTick();
    return 0;
}

LRESULT MainFrameWindow::OnConnectionFailedMessage(WPARAM, LPARAM lParam)
{
    return m_frame ? m_frame->OnConnectionFailed(reinterpret_cast<Connection*>(lParam)) : 0;
}

LRESULT MainFrameWindow::OnDdeInitiate(WPARAM wParam, LPARAM lParam)
{
    if (m_service.empty())
        return 0;
    auto client = static_cast<HWND>(wParam);
    // The low word of lParam carries the application atom and the high word the topic atom.
    std::string service = GlobalGetAtomName(LOWORD(static_cast<std::uintptr_t>(lParam)));
    std::string topic = GlobalGetAtomName(HIWORD(static_cast<std::uintptr_t>(lParam)));
    if (!SameNoCase(service, m_service) || !SameNoCase(topic, m_topic.GetName()))
        return 0;
    auto* conversation = new DdeServerConversation(client, &m_topic);
    if (!conversation->Create(m_service, &m_terminated)) {
        conversation->Delete();
        throw afx::CResourceException();
    }
    if (!conversation->IsConnected()) {
        Dispose(conversation);
        return 0;
    }
    m_conversations.push_front(conversation);
    return 0;
}

LRESULT MainFrameWindow::OnDestroyMessage(WPARAM, LPARAM)
{
    EndConversations();
    return Default();
}
