#pragma once

// The server's main frame: the MDI frame with the program's menus, tool bar and status bar; its
// platform window of the program's class (mainframewindow.h); the DDE service "OrmixQuorbus";
// the list of open documents and the poll list of value tables, both not owned and walked so
// that an entry may leave during its own call; the clock, whose ticks reach the tables every
// time and the documents once more than 250 ms have gathered; and the TAPI object (owned).
// While it lives it is the process's value-table host and connection-failure sink.
// User-interface thread only.

#include "platform/afxui/mdiframewnd.h"
#include "server/app/mainddeserver.h"
#include "server/app/mainframewindow.h"
#include "server/link/net/connectionfailure.h"
#include "server/model/values/valuetablehost.h"

#include <cstdint>
#include <memory>
#include <vector>

class CTAPI;
class Connection;
class ValueTable;

// What the frame asks of an open document.
class FrameDocument {
public:
    virtual ~FrameDocument() = default;
    // The milliseconds gathered since the document's last tick.
    virtual void OnClockTick(std::uint32_t elapsedMs) = 0;
    // Acts only on a connection of its own.
    virtual void OnControlFailed(Connection* connection) = 0;
};

class CMainFrame : public afx::CMDIFrameWnd, public ValueTableHost, public ConnectionFailureSink {
public:
    CMainFrame();
    // Runs OnDestroy when the frame was created.
    ~CMainFrame() override;

    // Menus, bars, the platform window of className (serving shellService), the DDE service,
    // the settings, the clock and TAPI. False when the frame must not start.
    bool Create(const std::string& className, const std::string& shellService);

    // Document list (in registration order); an absent document is ignored on removal.
    void AddDocument(FrameDocument* document);
    void RemoveDocument(FrameDocument* document);
    const std::vector<FrameDocument*>& GetDocuments() const { return m_documents; }

    // ValueTableHost, ConnectionFailureSink
    void AddToPollList(ValueTable* table) override;
    void RemoveFromPollList(ValueTable* table) override;
    std::uint16_t GetUpdatePeriod() const override { return m_updatePeriod; }
    void PostConnectionFailed(Connection* connection) override;
    const std::vector<ValueTable*>& GetPollList() const { return m_pollList; }

    MainDdeServer& GetDdeServer() { return m_ddeServer; }
    CTAPI* GetTAPI() const { return m_tapi.get(); }
    MainFrameWindow& GetFrameWindow() { return m_window; }
    win::HWND GetSafeHwnd() const { return m_window.GetSafeHwnd(); }

    // WM_APP+1: re-arms the clock, then hands the elapsed time on.
    void OnClockTick();
    // The tick's steps after re-arming, at the system millisecond count now.
    void Tick(std::uint32_t now);
    // WM_APP+2: every document in turn; 1.
    win::LRESULT OnConnectionFailed(Connection* connection);

    // Elapsed milliseconds between two ticks: the difference cut to 16 bits when now is later
    // than last, else 1 (first tick, same millisecond, or a wrapped count).
    static std::uint16_t Elapsed(std::uint32_t last, std::uint32_t now);

    static constexpr std::uint16_t kDocumentTickThreshold = 250;

private:
    void OnDestroy();

    MainFrameWindow m_window{this};
    MainDdeServer m_ddeServer;
    std::vector<FrameDocument*> m_documents;
    std::vector<ValueTable*> m_pollList;
    std::uint16_t m_tickAccumulator = 0;
    std::uint32_t m_lastTick = 0xFFFFFFFF;
    std::uint16_t m_updatePeriod = 100;
    std::unique_ptr<CTAPI> m_tapi;
    bool m_created = false;
};

// Menus 128 (no document) and 129 (a document open), and the tool bar's nine slots.
afx::MenuResource ServerMenuNoDocument();
afx::MenuResource ServerMenuDocument();
std::vector<std::uint32_t> ServerToolBar();

// Command ids of the server's own menu entries.
inline constexpr std::uint32_t ID_READ_SYMBOL_TABLE = 32781;
inline constexpr std::uint32_t ID_SCAN_NETWORK = 32782;
inline constexpr std::uint32_t ID_OPTIONS_ERROR = 32784;
inline constexpr std::uint32_t ID_STATISTICS = 32785;
