/*
 * Opens or adopts a serial line, puts it in raw mode and carries its events to a callback.
 * Configure creates the worker suspended, and StartEvents makes the window and lets it go; an
 * event then travels from the line's wait through a posted WM_APP message to the callback, and the
 * hand-shake travels back. Device and worker share one Shared block, replaced by Configure and
 * Close so that an old worker never sees a later line. Settings are changed by reading the line's
 * control block, editing it and writing it back, and Serialize restores a port through the same
 * calls.
 */
#include "server/link/serial/wincommdev.h"

#include "platform/afx/archive.h"
#include "server/link/core/messageids.h"
#include "server/link/core/netexception.h"

#include <array>
#include <cstdio>

AFX_IMPLEMENT_SERIAL(WinCommDev, afx::CObject, 3)

namespace {

constexpr std::array<std::uint32_t, 16> kBaudRates = {110,   300,   600,   1200,  1800,  2400,   4800,   9600,
                                                      14400, 19200, 38400, 56000, 57600, 115200, 128000, 256000};

// Raw bytes: binary, DTR and RTS on, no flow control of any kind, no DSR sensitivity, no
// error-character replacement, NUL bytes kept, no abort on error. Parity checking and
// continue-on-XOFF keep their values.
constexpr std::uint32_t kClearedFlags = 0x6F6C;
// The two masks share no bit, and 0x0002 and 0x0080 are in neither, so those two survive (Flags &
// ~kClearedFlags) | kSetFlags: 0x0002 becomes 0x1013.
constexpr std::uint32_t kSetFlags = 0x1011;

struct ErrorEntry {
    std::uint32_t flag;
    std::uint32_t id;
};
// Order is priority: ErrorMessageId takes the first entry whose flag is set, so CE_FRAME together
// with CE_OVERRUN reports Framing.
constexpr ErrorEntry kErrorTable[] = {
    {comm::CE_FRAME, MsgId::Framing},   {comm::CE_RXPARITY, MsgId::Parity},   {comm::CE_OVERRUN, MsgId::Overrun},
    {comm::CE_RXOVER, MsgId::Overflow}, {comm::CE_TXFULL, MsgId::OutputFull}, {comm::CE_MODE, MsgId::Mode},
    {comm::CE_BREAK, MsgId::Break},
};

std::atomic<std::uint32_t> g_abandonedWorkers{0};

void SetParityCheck(comm::DCB& dcb)
{
    if (dcb.Parity != comm::NOPARITY)
        dcb.Flags |= comm::DcbFlag::Parity;
    else
        dcb.Flags &= ~comm::DcbFlag::Parity;
}

} // namespace

// ---- event window ----

bool WinCommDev::EventWnd::Create(EventDispatch* dispatch)
{
    Destroy();
    m_dispatch = dispatch;
    const win::HWND h = win::CreateWindow("BUTTON", "CommEventWindow", win::WS_DISABLED, 0, 0, 0, 0,
                                          win::GetDesktopWindow(),
                                          [this](win::HWND hwnd, win::UINT msg, win::WPARAM wp,
                                                 win::LPARAM lp) -> win::LRESULT {
                                              if (msg == win::WM_APP)
                                                  return OnCommEvent(wp, lp);
                                              return win::DefWindowProc(hwnd, msg, wp, lp);
                                          });
    m_hwnd.store(h);
    return h != 0;
}

void WinCommDev::EventWnd::Destroy()
{
    const win::HWND h = m_hwnd.exchange(0);
    if (h)
        win::DestroyWindow(h);
}

win::LRESULT WinCommDev::EventWnd::OnCommEvent(win::WPARAM mask, win::LPARAM handshake)
{
    // The port must not go deaf: the hand-shake goes back however the callback ends.
    struct Release {
        win::LPARAM event;
        ~Release()
        {
            if (event)
                win::SetEvent(static_cast<win::HANDLE>(event));
        }
    } release{handshake};
    if (m_dispatch)
        m_dispatch->Invoke(static_cast<std::uint16_t>(mask & 0xFFFF));
    return 1;
}

// ---- device ----

WinCommDev::WinCommDev() : m_handshake(win::CreateEvent(false, true)) {}

// Close returns early when no line is open, so the hand-shake made by the constructor of a device
// never opened is closed here. After a completed Close the handle is 0 and there is nothing left
// to do.
WinCommDev::~WinCommDev()
{
    Close();
    if (m_handshake)
        win::CloseHandle(m_handshake);
}

std::uint32_t WinCommDev::BaudRateOfCode(std::uint32_t baudCode)
{
    return baudCode < kBaudRates.size() ? kBaudRates[baudCode] : 0;
}

void WinCommDev::Open(const ComPort& port)
{
    if (IsOpen())
        return;
    m_port = port;
    const afx::CString path = port.GetDevicePath();
    // The modem port and no port have an empty path, so for them no line is opened and the call
    // ends in CannotOpen; a modem line comes in through Attach.
    if (!path.empty())
        m_line = comm::Port::Open(path);
    if (!m_line) {
        Close();
        ThrowNetException(MsgId::CannotOpen);
    }
    Configure();
}

void WinCommDev::Attach(std::unique_ptr<comm::Port> line, const ComPort& port)
{
    Close();
    m_port = port;
    m_line = std::move(line);
    if (!m_line)
        ThrowNetException(MsgId::CannotOpen);
    Configure();
}

void WinCommDev::Attach(int fd, const ComPort& port) { Attach(comm::Port::Attach(fd), port); }

std::uint32_t WinCommDev::GetAbandonedWorkers() { return g_abandonedWorkers.load(); }

void WinCommDev::Configure()
{
    auto fail = [this]() {
        Close();
        ThrowNetException(MsgId::CannotOpen);
    };
    comm::COMMPROP prop;
    if (!m_line->GetCommProperties(prop))
        fail();
    m_receiveQueue = prop.dwCurrentRxQueue;
    m_transmitQueue = prop.dwCurrentTxQueue;

    comm::DCB dcb;
    if (!m_line->GetCommState(dcb))
        fail();
    dcb.Flags = (dcb.Flags & ~kClearedFlags) | kSetFlags;
    if (!m_line->SetCommState(dcb))
        fail();

    comm::COMMTIMEOUTS t;
    // By the Win32 timeout rules, MAXDWORD here with zero read totals makes a read return at once
    // with what has arrived.
    t.ReadIntervalTimeout = comm::MAXDWORD;
    t.WriteTotalTimeoutConstant = kWriteTimeoutMs;
    if (!m_line->SetCommTimeouts(t))
        fail();

    if (!m_handshake)
        m_handshake = win::CreateEvent(false, true); // a device closed before is opened again
    // A fresh share per worker: one left behind by an earlier Close keeps its own.
    auto shared = std::make_shared<Shared>();
    shared->handshakeTimeout = m_shared->handshakeTimeout.load();
    shared->dropped = m_shared->dropped.load();
    shared->line = m_line;
    shared->handshake = m_handshake;
    m_shared = shared;
    // Created suspended and with its own copy of the share. It must not run before StartEvents:
    // running is still false, and it would end at once.
    m_worker = win::CreateThread([shared] { return CommEventThread(shared); }, true);
    if (!m_worker)
        fail();
}

void WinCommDev::StartEvents(EventDispatch* callback)
{
    m_eventWnd.Create(callback);
    m_shared->window = m_eventWnd.GetSafeHwnd();
    win::SetEvent(m_handshake);
    if (!m_worker)
        return;
    m_shared->beforePost = m_workerHook;
    // The hook is a plain std::function, so it is set before the worker can run; running must be
    // true before the resume, or the loop ends on its first test.
    m_shared->running = true;
    win::ResumeThread(m_worker);
}

// Each round waits for a line event, takes the hand-shake and posts. The hand-shake then belongs
// to the window until OnCommEvent sets it: with a callback of 5 s and a bound of 3000 ms, an event
// arriving 1 s into the callback is dropped at 4 s, and the next one waits anew.
win::DWORD WinCommDev::CommEventThread(const std::shared_ptr<Shared>& shared)
{
    Shared& s = *shared;
    for (;;) {
        if (!s.running)
            return kWorkerDone;
        std::uint32_t mask = 0;
        // A failed wait is normal while Close shuts the line down, when running is already false;
        // with running still true the line itself failed, and the exit code says so.
        if (!s.line->WaitCommEvent(mask))
            return s.running ? kWorkerLineLost : kWorkerDone;
        // A mask change ends a Win32 event wait with mask 0; there is nothing to deliver, and the
        // top of the loop tests running.
        if (mask == 0 || !s.running)
            continue;
        if (win::WaitForSingleObject(s.handshake, s.handshakeTimeout.load()) != win::WAIT_OBJECT_0) {
            ++s.dropped;
            continue;
        }
        if (s.beforePost)
            s.beforePost();
        // Close sets the hand-shake to end the wait above, so getting it does not prove that an
        // event may still be posted.
        if (!s.running)
            return kWorkerDone;
        const win::HWND w = s.window.load();
        // Delivered nothing: the hand-shake stays ours to give back.
        if (!w || !win::IsWindow(w) || !win::PostMessage(w, win::WM_APP, mask, static_cast<win::LPARAM>(s.handshake)))
            win::SetEvent(s.handshake);
    }
}

void WinCommDev::Close() noexcept
{
    if (!IsOpen())
        return;
    // Wake the worker wherever it waits and join it before anything it uses goes away: the
    // cleared mask and the shut-down line end its event wait (whenever it enters it), the
    // hand-shake its other wait, and a worker never started runs straight to its end.
    m_shared->running = false;
    try {
        StopEvents();
    } catch (const NetException&) {
        m_eventWnd.Destroy();
        m_shared->window = 0;
    }
    m_line->Shutdown();
    bool abandoned = false;
    if (m_worker) {
        win::SetEvent(m_handshake);
        win::ResumeThread(m_worker);
        if (win::WaitForSingleObject(m_worker, kCloseTimeoutMs) == win::WAIT_OBJECT_0) {
            win::GetExitCodeThread(m_worker, &m_lastWorkerExit);
        } else {
            // Never a blocked user-interface thread: the worker keeps what it uses and frees it
            // when it ends.
            abandoned = true;
            m_lastWorkerExit = win::STILL_ACTIVE;
            ++g_abandonedWorkers;
            std::fprintf(stderr, "serial port %s: event worker did not end within %u ms; left running\n",
                         m_port.GetName().c_str(), static_cast<unsigned>(kCloseTimeoutMs));
        }
        win::CloseHandle(m_worker);
        m_worker = 0;
    }
    if (m_handshake) {
        if (!abandoned)
            win::CloseHandle(m_handshake);
        m_handshake = 0;
    }
    if (!abandoned) {
        try {
            PurgeInput();
        } catch (const NetException&) {
            // A line that cannot be purged is closed all the same.
        }
    }
    // The device lets go of the share; an abandoned worker holds the only one left.
    auto fresh = std::make_shared<Shared>();
    fresh->handshakeTimeout = m_shared->handshakeTimeout.load();
    fresh->dropped = m_shared->dropped.load();
    m_shared = std::move(fresh);
    // The line goes last: StopEvents and PurgeInput above both throw once IsOpen is false.
    m_line.reset();
    m_eventMask = 0;
}

void WinCommDev::SetQueueSizes(std::uint32_t receive, std::uint32_t transmit)
{
    if (!IsOpen() || !m_line->SetupComm(receive, transmit))
        ThrowNetException(MsgId::CannotConfigure);
    m_receiveQueue = receive;
    m_transmitQueue = transmit;
}

// Reads the whole control block, lets change edit it and writes it back, so the other settings
// stay. change is a plain function pointer: a lambda passed here cannot capture, and its input
// comes through value.
void WinCommDev::ChangeState(void (*change)(comm::DCB&, std::uint32_t), std::uint32_t value)
{
    comm::DCB dcb;
    if (!IsOpen() || !m_line->GetCommState(dcb))
        ThrowNetException(MsgId::CannotConfigure);
    change(dcb, value);
    if (!m_line->SetCommState(dcb))
        ThrowNetException(MsgId::CannotConfigure);
}

void WinCommDev::SetBaudRate(std::uint32_t baudCode)
{
    // The code comes from settings and files: one outside the table is refused, not looked up.
    const std::uint32_t rate = BaudRateOfCode(baudCode);
    // No table entry is 0, so 0 can only mean a code out of range: 7 gives 9600, 16 gives 0 and is
    // refused.
    if (rate == 0)
        ThrowNetException(MsgId::CannotConfigure);
    ChangeState([](comm::DCB& d, std::uint32_t v) { d.BaudRate = v; }, rate);
}

void WinCommDev::SetParity(std::uint8_t parity)
{
    ChangeState(
        [](comm::DCB& d, std::uint32_t v) {
            d.Parity = static_cast<std::uint8_t>(v);
            SetParityCheck(d);
        },
        parity);
}

void WinCommDev::SetStopBits(std::uint8_t stopBits)
{
    ChangeState([](comm::DCB& d, std::uint32_t v) { d.StopBits = static_cast<std::uint8_t>(v); }, stopBits);
}

void WinCommDev::SetByteSize(std::uint8_t byteSize)
{
    ChangeState([](comm::DCB& d, std::uint32_t v) { d.ByteSize = static_cast<std::uint8_t>(v); }, byteSize);
}

void WinCommDev::GetState(comm::DCB& dcb) const
{
    if (IsOpen() && !m_line->GetCommState(dcb))
        ThrowNetException(MsgId::DeviceError);
}

void WinCommDev::ApplyState(const comm::DCB& dcb)
{
    if (!IsOpen())
        return;
    comm::DCB current;
    if (!m_line->GetCommState(current))
        ThrowNetException(MsgId::DeviceError);
    // Only these four fields come from the caller, so flags in a stored block cannot switch flow
    // control back on.
    current.BaudRate = dcb.BaudRate;
    current.ByteSize = dcb.ByteSize;
    current.Parity = dcb.Parity;
    current.StopBits = dcb.StopBits;
    current.Flags = (current.Flags & ~kClearedFlags) | kSetFlags;
    // The masks keep the line's old parity bit; with it on and a new Parity of NOPARITY, this call
    // is what turns it off.
    SetParityCheck(current);
    if (!m_line->SetCommState(current))
        ThrowNetException(MsgId::CannotConfigure);
}

void WinCommDev::PurgeInput()
{
    if (!IsOpen() || !m_line->PurgeComm(comm::PURGE_RXCLEAR) || !m_line->FlushFileBuffers())
        ThrowNetException(MsgId::DeviceError);
}

std::uint32_t WinCommDev::ClearError()
{
    std::uint32_t flags = 0;
    // When the flags cannot be read, the id comes from those of the last successful call, or is
    // DeviceError if they were 0.
    if (!IsOpen() || !m_line->ClearCommError(flags, nullptr))
        ThrowError();
    m_errorFlags = flags;
    return flags;
}

std::uint32_t WinCommDev::ErrorMessageId(std::uint32_t errorFlags)
{
    for (const ErrorEntry& e : kErrorTable)
        if (errorFlags & e.flag)
            return e.id;
    return MsgId::DeviceError;
}

void WinCommDev::ThrowError() const { ThrowNetException(ErrorMessageId(m_errorFlags)); }

void WinCommDev::StopEvents()
{
    // Cleared before the window goes, so a worker arriving now finds 0 and returns the hand-shake
    // itself instead of posting.
    m_shared->window = 0;
    m_eventWnd.Destroy();
    // A message dropped with the window took the hand-shake with it; nothing is in flight now.
    if (m_handshake)
        win::SetEvent(m_handshake);
    m_eventMask = 0;
    std::uint32_t back = 1;
    if (!IsOpen() || !m_line->SetCommMask(0) || !m_line->GetCommMask(back))
        ThrowNetException(MsgId::DeviceError);
    m_eventMask = back;
}

void WinCommDev::EnableEvent(std::uint32_t event)
{
    std::uint32_t back = 0;
    // Adds to the mask in force: EnableErr after EnableRxChar asks for both. What is kept is the
    // mask the line reports back, not the one asked for.
    if (!IsOpen() || !m_line->SetCommMask(m_eventMask | event) || !m_line->GetCommMask(back))
        ThrowNetException(MsgId::DeviceError);
    m_eventMask = back;
}

void WinCommDev::EnableTxEmpty() { EnableEvent(comm::EV_TXEMPTY); }
void WinCommDev::EnableRxChar() { EnableEvent(comm::EV_RXCHAR); }
void WinCommDev::EnableErr() { EnableEvent(comm::EV_ERR); }

std::size_t WinCommDev::Read(void* buffer, std::size_t count)
{
    if (!IsOpen())
        return 0;
    if (m_receiveQueue && count > m_receiveQueue)
        count = m_receiveQueue;
    const comm::Port::Result r = m_line->Read(buffer, count, std::chrono::milliseconds(kIoTimeoutMs));
    if (r.timedOut) {
        // ClearError fetches the flags of this failure first; ThrowError alone would report those
        // of an earlier one.
        ClearError();
        ThrowError();
    }
    return r.count;
}

bool WinCommDev::Write(const void* buffer, std::size_t count)
{
    if (!IsOpen())
        return false;
    const comm::Port::Result r = m_line->Write(buffer, count, std::chrono::milliseconds(kIoTimeoutMs));
    if (r.timedOut) {
        ClearError();
        ThrowError();
    }
    return r.ok;
}

void WinCommDev::Serialize(afx::CArchive& ar)
{
    if (ar.IsStoring()) {
        const std::uint32_t open = IsOpen() ? 1 : 0;
        ar << open;
        if (!open)
            return;
        ar << m_port.ToStoredCode() << m_receiveQueue << m_transmitQueue;
        // A modem port stores no control block, and the reading branch returns before the block
        // for it; both sides must stay in step.
        if (!m_port.IsModem()) {
            comm::DCB dcb;
            GetState(dcb);
            const auto bytes = dcb.ToBytes();
            ar.Write(bytes.data(), bytes.size());
        }
        return;
    }

    std::uint32_t open = 0;
    ar >> open;
    if (!open)
        return;
    std::uint32_t code = 0, receive = 0, transmit = 0;
    ar >> code >> receive >> transmit;
    const ComPort port = ComPort::FromStoredCode(code);
    if (port.IsModem()) {
        // The call's line is attached when the call is made.
        m_port = port;
        m_receiveQueue = receive;
        m_transmitQueue = transmit;
        return;
    }
    std::array<std::uint8_t, comm::DCB::StoredSize> bytes{};
    // Read before the port is opened, so that a failing Open leaves the archive at the end of this
    // record.
    ar.Read(bytes.data(), bytes.size());
    // Open has to come first: without a line SetQueueSizes throws and ApplyState returns without
    // doing anything.
    Open(port);
    SetQueueSizes(receive, transmit);
    ApplyState(comm::DCB::FromBytes(bytes));
}
