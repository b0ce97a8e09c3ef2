/*
 * Builds the main frame and passes clock ticks and connection failures on to value tables and
 * documents. Create brings up the window, DDE service, clock and TAPI in that order, and OnDestroy
 * takes them down again. Clock ticks enter at OnClockTick and go through Tick to the poll list,
 * then, once enough time has gathered, to the documents. A failed connection takes a detour
 * through the window's message queue before the documents hear of it. Both lists hold plain
 * pointers, so an entry must be removed before it dies.
 */
#include "server/app/mainframe.h"

#include "platform/afx/commandids.h"
#include "platform/afx/errorbox.h"
#include "platform/afx/exception.h"
#include "platform/win/message.h"
#include "platform/win/tick.h"
#include "server/app/listwalk.h"
#include "server/app/msg/stringtable.h"
#include "server/app/settings.h"
#include "server/app/ticker.h"
#include "server/link/tapi/ctapi.h"
#include "server/model/values/valuetable.h"

#include <algorithm>

using namespace afx;

CMainFrame::CMainFrame() : CMDIFrameWnd(ServerText(128)) {}

CMainFrame::~CMainFrame()
{
    if (m_created)
        OnDestroy();
}

bool CMainFrame::Create(const std::string& className, const std::string& shellService)
{
    // The accelerators below are bound here once for both menus; keep them in step with the
    // shortcut texts in the menu tables.
    SetMenus(ServerMenuNoDocument(), ServerMenuDocument());
    if (!CreateToolBar(ServerToolBar()))
        return false;
    if (!CreateStatusBar({ID_SEPARATOR, ID_INDICATOR_CAPS, ID_INDICATOR_NUM, ID_INDICATOR_SCRL}))
        return false;
    AddAccelerator("Ctrl+N", ID_FILE_NEW);
    AddAccelerator("Ctrl+O", ID_FILE_OPEN);
    AddAccelerator("Ctrl+S", ID_FILE_SAVE);
    AddAccelerator("Ctrl+C", ID_EDIT_COPY);
    if (!m_window.Create(className, ServerText(128), shellService))
        return false;
    // Set as soon as the window exists, so that if a later step fails the destructor still undoes
    // what was started.
    m_created = true;

    m_ddeServer.Create(ServerText(36864)); // a service that cannot start is not reported

    // Read before the frame registers as value table host, so no table sees the default of 100
    // through it.
    m_updatePeriod = settings::UpdatePeriod();
    const int clockPeriod = settings::ClockPeriod();
    // No tick count is greater than this, so the first tick counts as 1 ms.
    m_lastTick = 0xFFFFFFFF;
    if (!StartTicker(clockPeriod, m_window.GetSafeHwnd(), WM_CLOCK_TICK))
        return false;

    SetValueTableHost(this);
    SetConnectionFailureSink(this);

    try {
        m_tapi = std::make_unique<CTAPI>();
        m_tapi->Initialize(ServerText(57344).c_str());
    } catch (CException& e) {
        ErrorBox::Report(e);
        // Dropped here so that OnDestroy does not call Shutdown on an object whose Initialize
        // failed.
        m_tapi.reset();
        return false;
    }
    return true;
}

void CMainFrame::OnDestroy()
{
    // Cleared first, so the destructor does not run the teardown a second time.
    m_created = false;
    m_window.DestroyWindow();
    m_ddeServer.DestroyWindow();
    if (m_tapi) {
        m_tapi->Shutdown();
        m_tapi.reset();
    }
    m_documents.clear();
    StopTicker();
    // Another host may have registered since; only this frame's own registration is withdrawn.
    if (GetValueTableHost() == this)
        SetValueTableHost(nullptr);
    if (GetConnectionFailureSink() == this)
        SetConnectionFailureSink(nullptr);
}

void CMainFrame::AddDocument(FrameDocument* document) { m_documents.push_back(document); }

void CMainFrame::RemoveDocument(FrameDocument* document)
{
    auto it = std::find(m_documents.begin(), m_documents.end(), document);
    if (it != m_documents.end())
        m_documents.erase(it);
}

// Duplicates are not filtered: a table added twice is ticked twice per clock tick and needs two
// removals.
void CMainFrame::AddToPollList(ValueTable* table) { m_pollList.push_back(table); }

void CMainFrame::RemoveFromPollList(ValueTable* table)
{
    auto it = std::find(m_pollList.begin(), m_pollList.end(), table);
    if (it != m_pollList.end())
        m_pollList.erase(it);
}

void CMainFrame::PostConnectionFailed(Connection* connection)
{
    // Posted, not called directly, so the caller returns before any document reacts; the pointer
    // travels as the message's LPARAM.
    win::PostMessage(m_window.GetSafeHwnd(), WM_CONNECTION_FAILED, 0, reinterpret_cast<win::LPARAM>(connection));
}

std::uint16_t CMainFrame::Elapsed(std::uint32_t last, std::uint32_t now)
{
    // From 1000 to 1100 gives 100; a count that wrapped from 0xFFFFFFF0 to 5 gives 1, not 21.
    return now > last ? static_cast<std::uint16_t>(now - last) : 1;
}

void CMainFrame::OnClockTick()
{
    RearmTicker();
    Tick(win::GetTickCount());
}

void CMainFrame::Tick(std::uint32_t now)
{
    const std::uint16_t elapsed = Elapsed(m_lastTick, now);
    m_lastTick = now;
    WalkList(m_pollList, [elapsed](ValueTable* table) { table->Tick(elapsed); });
    m_tickAccumulator = static_cast<std::uint16_t>(m_tickAccumulator + elapsed);
    // The threshold must be exceeded: with ticks 100 ms apart the sum goes 100, 200, 300, and the
    // third tick hands the documents 300. A sum of exactly 250 waits for the next tick.
    if (m_tickAccumulator > kDocumentTickThreshold) {
        const std::uint16_t gathered = m_tickAccumulator;
        // Reset before the walk, so a tick that arrives while a document is still busy with this
        // one starts gathering from zero.
        m_tickAccumulator = 0;
        WalkList(m_documents, [gathered](FrameDocument* document) { document->OnClockTick(gathered); });
    }
}

win::LRESULT CMainFrame::OnConnectionFailed(Connection* connection)
{
    WalkList(m_documents, [connection](FrameDocument* document) { document->OnControlFailed(connection); });
    return 1;
}

MenuResource ServerMenuNoDocument()
{
    return {
        {"&File",
         0,
         {},
         {{"&New...", ID_FILE_NEW, "Ctrl+N", {}},
          {"&Open...", ID_FILE_OPEN, "Ctrl+O", {}},
          {},
          {"Recent File", ID_FILE_MRU_FILE1, {}, {}},
          {},
          {"E&xit", ID_APP_EXIT, {}, {}}}},
        {"&View", 0, {}, {{"&Toolbar", ID_VIEW_TOOLBAR, {}, {}}, {"&Status Bar", ID_VIEW_STATUS_BAR, {}, {}}}},
        {"&Help",
         0,
         {},
         {{"&Index", ID_HELP_INDEX, {}, {}},
          {"&Using Help", ID_HELP_USING, {}, {}},
          {},
          {"&About Quorbus...", ID_APP_ABOUT, {}, {}}}},
    };
}

MenuResource ServerMenuDocument()
{
    return {
        {"&File",
         0,
         {},
         {{"&New...", ID_FILE_NEW, "Ctrl+N", {}},
          {"&Open...", ID_FILE_OPEN, "Ctrl+O", {}},
          {"&Close", ID_FILE_CLOSE, {}, {}},
          {"&Save", ID_FILE_SAVE, "Ctrl+S", {}},
          {"Save &As...", ID_FILE_SAVE_AS, {}, {}},
          {},
          {"Recent File", ID_FILE_MRU_FILE1, {}, {}},
          {},
          {"E&xit", ID_APP_EXIT, {}, {}}}},
        {"&Edit", 0, {}, {{"&Copy", ID_EDIT_COPY, "Ctrl+C", {}}}},
        {"&View", 0, {}, {{"&Toolbar", ID_VIEW_TOOLBAR, {}, {}}, {"&Status Bar", ID_VIEW_STATUS_BAR, {}, {}}}},
        {"&Options", 0, {}, {{"Error ...", ID_OPTIONS_ERROR, {}, {}}}},
        {"&Tools",
         0,
         {},
         {{"Scan Network", ID_SCAN_NETWORK, {}, {}},
          {"Read Symbol Table", ID_READ_SYMBOL_TABLE, {}, {}},
          {"Statistics...", ID_STATISTICS, {}, {}}}},
        {"&Window",
         0,
         {},
         {{"&New Window", ID_WINDOW_NEW, {}, {}},
          {"&Cascade", ID_WINDOW_CASCADE, {}, {}},
          {"&Tile", ID_WINDOW_TILE_HORZ, {}, {}},
          {"&Arrange Icons", ID_WINDOW_ARRANGE, {}, {}}}},
        {"&Help",
         0,
         {},
         {{"&Index", ID_HELP_INDEX, {}, {}},
          {"&Using Help", ID_HELP_USING, {}, {}},
          {},
          {"&About Quorbus I/O Server...", ID_APP_ABOUT, {}, {}}}},
    };
}

std::vector<std::uint32_t> ServerToolBar()
{
    // A zero is a slot without a command. Paste Link and context help are offered here but in
    // neither menu.
    return {ID_FILE_NEW, ID_FILE_OPEN, ID_FILE_SAVE,   0, ID_EDIT_COPY, ID_EDIT_PASTE_LINK,
            0,           ID_APP_ABOUT, ID_CONTEXT_HELP};
}
