#pragma once

#include "platform/afx/object.h"
#include "platform/comm/port.h"
#include "platform/win/win.h"
#include "server/link/core/callbacks.h"
#include "server/link/serial/comport.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

// One serial port of the server: a COM port, or the line of a connected modem call handed over by
// the telephony layer. Configures the line for raw bytes, reads and writes it with bounded waits, and
// runs one worker thread that waits for communication events and posts each, one at a time, to a
// hidden "CommEventWindow" on the user-interface thread, where the event callback runs.
//
// Threads: every member is called on the user-interface thread (the one that called StartEvents);
// the callback runs there too, from the window's WM_APP. The worker only waits, takes the
// hand-shake and posts.
//
// Hand-shake: before posting an event the worker waits (up to the hand-shake bound, 3 s) for an
// auto-reset event that the window sets again once the callback has returned (also when it throws);
// an event whose hand-shake does not come in time is dropped. So at most one event per port is in
// flight. Messages posted with lParam 0 (the network manager's own follow-ups) release nothing.
//
// Close ends the worker through the line (mask cleared, wait shut down) and the hand-shake, and
// joins it for up to kCloseTimeoutMs; a worker still running then is counted (GetAbandonedWorkers),
// reported on stderr and left with the line and the hand-shake it uses, which it frees when it ends.
//
// Failures throw NetException with the serial device's MsgId ids. Close and the destructor never throw.
class WinCommDev : public afx::CObject {
    AFX_DECLARE_SERIAL(WinCommDev)

public:
    // Called with the 16-bit event mask.
    class EventDispatch : public CallbackOf<std::uint16_t> {};

    static constexpr win::DWORD kHandshakeTimeoutMs = 3000;
    static constexpr win::DWORD kIoTimeoutMs = 500;
    static constexpr std::uint32_t kWriteTimeoutMs = 1000;
    static constexpr win::DWORD kCloseTimeoutMs = 10000;
    // Exit codes of the worker.
    static constexpr win::DWORD kWorkerDone = 0;
    static constexpr win::DWORD kWorkerLineLost = 222; // the event wait failed while events ran

    // The hidden window that events are posted to.
    class EventWnd {
    public:
        EventWnd() = default;
        EventWnd(const EventWnd&) = delete;
        EventWnd& operator=(const EventWnd&) = delete;
        ~EventWnd() { Destroy(); }

        // On the calling thread; replaces a window already there.
        bool Create(EventDispatch* dispatch);
        void Destroy();
        win::HWND GetSafeHwnd() const { return m_hwnd.load(); }
        // WM_APP: the callback with the low 16 bits of the mask, then the hand-shake (lParam) is
        // set, whatever the callback did.
        win::LRESULT OnCommEvent(win::WPARAM mask, win::LPARAM handshake);

    private:
        std::atomic<win::HWND> m_hwnd{0};
        EventDispatch* m_dispatch = nullptr;
    };

    WinCommDev();
    ~WinCommDev() override;
    WinCommDev(const WinCommDev&) = delete;
    WinCommDev& operator=(const WinCommDev&) = delete;

    // Opens the port (nothing when already open); 37010 when it cannot be opened or configured.
    void Open(const ComPort& port);
    // Adopts an open line (the modem call's), then configures it; 37010 on failure. A device that
    // is open is closed first.
    void Attach(std::unique_ptr<comm::Port> line, const ComPort& port);
    void Attach(int fd, const ComPort& port);
    // Creates the event window for the callback, signals the hand-shake and lets the worker run.
    void StartEvents(EventDispatch* callback);
    // Stops and joins the worker, closes the hand-shake and the line. Nothing when not open.
    void Close() noexcept;
    bool IsOpen() const { return m_line != nullptr; }

    void SetQueueSizes(std::uint32_t receive, std::uint32_t transmit); // 37011
    // Baud code 0-15 (the baud table); 37011 for any other code or when the line refuses.
    void SetBaudRate(std::uint32_t baudCode);
    void SetParity(std::uint8_t parity); // the parity check flag follows (on exactly when not 0)
    void SetStopBits(std::uint8_t stopBits);
    void SetByteSize(std::uint8_t byteSize);
    // The current device control block (unchanged when not open); 37008.
    void GetState(comm::DCB& dcb) const;
    // Takes baud rate, byte size, parity and stop bits of dcb; the rest is the raw-line rule.
    // 37008 when the current state cannot be read, 37011 when the new one does not take.
    void ApplyState(const comm::DCB& dcb);
    void PurgeInput(); // 37008

    // Reads and clears the line's error flags (also kept in GetErrorFlags).
    std::uint32_t ClearError();
    static std::uint32_t ErrorMessageId(std::uint32_t errorFlags);
    [[noreturn]] void ThrowError() const;

    void StopEvents(); // destroys the event window and clears the mask; 37008
    void EnableTxEmpty();
    void EnableRxChar();
    void EnableErr();

    // Reads what has arrived, up to count (and the receive queue size); returns at once. A read
    // that cannot complete within 500 ms raises the line's error id; other failures read 0.
    std::size_t Read(void* buffer, std::size_t count);
    // Writes within 500 ms, else raises the line's error id (37059 for a full line). Returns false
    // for other failures (the line is gone). Nothing is left pending when it returns.
    bool Write(const void* buffer, std::size_t count);
    // Bytes received and not read yet (0 when closed).
    std::size_t InputQueued() const { return m_line ? m_line->InputQueued() : 0; }

    void Serialize(afx::CArchive& ar) override;

    const ComPort& GetPort() const { return m_port; }
    std::uint32_t GetReceiveQueueSize() const { return m_receiveQueue; }
    std::uint32_t GetTransmitQueueSize() const { return m_transmitQueue; }
    std::uint32_t GetErrorFlags() const { return m_errorFlags; }
    std::uint32_t GetEventMask() const { return m_eventMask; }
    win::HWND GetEventWindow() const { return m_eventWnd.GetSafeHwnd(); }
    comm::Port* GetLine() const { return m_line.get(); }
    // Tests use a short bound; the worker reads it on each event.
    void SetHandshakeTimeout(win::DWORD ms) { m_shared->handshakeTimeout = ms; }
    // Events dropped because the hand-shake did not come in time.
    std::uint32_t GetDroppedEvents() const { return m_shared->dropped.load(); }
    // Tests: runs on the worker before each post, from the next StartEvents on (a worker that
    // must not end in time).
    void SetWorkerHook(std::function<void()> hook) { m_workerHook = std::move(hook); }
    // The exit code of the worker the last Close ended (STILL_ACTIVE when it was left running).
    win::DWORD GetLastWorkerExit() const { return m_lastWorkerExit; }
    // Workers that did not end within the close bound, over the whole process.
    static std::uint32_t GetAbandonedWorkers();

    // Bits per second of a baud code; 0 for a code outside 0-15.
    static std::uint32_t BaudRateOfCode(std::uint32_t baudCode);

private:
    void Configure();
    void ChangeState(void (*change)(comm::DCB&, std::uint32_t), std::uint32_t value);
    void EnableEvent(std::uint32_t event);
    // What the worker uses, shared with it: a worker left running by Close keeps it alive.
    struct Shared {
        std::shared_ptr<comm::Port> line;
        win::HANDLE handshake = 0;
        std::atomic<bool> running{false};
        std::atomic<win::HWND> window{0};
        std::atomic<win::DWORD> handshakeTimeout{kHandshakeTimeoutMs};
        std::atomic<std::uint32_t> dropped{0};
        std::function<void()> beforePost; // set before the worker starts
    };
    static win::DWORD CommEventThread(const std::shared_ptr<Shared>& shared);

    std::shared_ptr<comm::Port> m_line;
    std::uint32_t m_eventMask = 0;
    std::uint32_t m_errorFlags = 0;
    win::HANDLE m_worker = 0;
    win::HANDLE m_handshake = 0;
    std::shared_ptr<Shared> m_shared = std::make_shared<Shared>();
    win::DWORD m_lastWorkerExit = kWorkerDone;
    std::function<void()> m_workerHook;
    ComPort m_port;
    std::uint32_t m_receiveQueue = 0;
    std::uint32_t m_transmitQueue = 0;
    EventWnd m_eventWnd;
};

template <class T>
using WinCommDevEventDispatch = MemberCallback<WinCommDev::EventDispatch, T, std::uint16_t>;
