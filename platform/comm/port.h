#pragma once

#include "platform/comm/commtypes.h"

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <time.h>
#include <vector>

namespace comm {

// One open serial line with the behaviour of a Win32 COM port, on a terminal descriptor.
//
// - Opening is exclusive: a second open of the same device fails with EBUSY, within this process
//   too and for root as well (an advisory lock on top of the terminal's exclusive mode).
// - The line is put in raw mode at once; SetCommState changes speed (any rate), character size,
//   parity (mark and space too), stop bits and flow control. GetCommState gives back the block that
//   was last set, so a stored block round-trips.
// - There is no thread of the port's own. WaitCommEvent waits in its caller's thread on the
//   descriptor and on a wake-up descriptor that SetCommMask, Shutdown and the destructor signal; it
//   moves input into a receive ring of the input queue size (SetupComm) as it comes. The wait looks
//   at the mask under the lock SetCommMask takes, so a change is never missed: a wait ends with
//   mask 0 when the mask changes while it waits and at once when the mask is 0. Events between
//   waits are remembered. EV_TXEMPTY is due once the written bytes had time to leave at the line's
//   rate (a timer each write sets, so writing never wakes the wait) and the driver's queue (and
//   the UART, where the driver tells) is empty; a wait that ends for other events reports it in
//   the same mask when it is true by then. EV_ERR fires when the line's error counters moved.
// - Reads and writes are synchronous and bounded: nothing is left pending after a call returns, so
//   the caller may reuse its buffer at once. A read takes what the ring holds, or when the ring is
//   empty what the driver has (bytes read that way raise no EV_RXCHAR), also with no wait pending.
//
// All members may be called from any thread; at most one WaitCommEvent at a time. Shutdown and the
// destructor end a pending wait (it returns false); the destructor waits for it to leave and closes
// the descriptor. Failures return false (or an errno value where stated).
class Port {
public:
    // Opens "COMn" or "\\.\COMn" (mapped by portmap.h) or a device path. Null on failure, with
    // the errno value in *error (EBUSY when the port is open elsewhere, ENOTTY for a non-terminal).
    static std::unique_ptr<Port> Open(std::string_view name, int* error = nullptr);
    // Adopts an open terminal descriptor (a modem's line once its call is up). The descriptor is
    // owned from here on, also when null is returned. Takes the same exclusive lock as Open; the
    // open file description that already holds it may be handed over.
    static std::unique_ptr<Port> Attach(int fd, std::string path = {}, int* error = nullptr);

    Port(const Port&) = delete;
    Port& operator=(const Port&) = delete;
    ~Port();

    int Descriptor() const { return m_fd; }
    const std::string& Path() const { return m_path; }

    bool GetCommProperties(COMMPROP& prop) const;
    // Sizes of the receive ring and of the largest single write chunk; input already buffered is
    // kept up to the new size.
    bool SetupComm(std::uint32_t inQueue, std::uint32_t outQueue);
    bool GetCommState(DCB& dcb) const;
    // False (EINVAL) when the driver does not take the settings; nothing changes then.
    bool SetCommState(const DCB& dcb);
    bool GetCommTimeouts(COMMTIMEOUTS& t) const;
    bool SetCommTimeouts(const COMMTIMEOUTS& t);

    bool SetCommMask(std::uint32_t mask);
    bool GetCommMask(std::uint32_t& mask) const;
    // Blocks until an enabled event happens (mask := those events) or the mask is changed or is 0
    // (mask := 0). False when the line has gone (hang-up, device removed), the port is shut down or
    // being destroyed, or another wait is pending.
    bool WaitCommEvent(std::uint32_t& mask);
    // Ends a pending wait and makes every later one fail at once, as closing the handle does;
    // reads and writes go on working until the port is destroyed.
    void Shutdown();
    bool WaitPending() const
    {
        std::lock_guard lock(m_mutex);
        return m_waiting;
    }

    struct Result {
        bool ok = false;       // false: the line failed, or the bound passed before completion
        bool timedOut = false; // the bound passed (ok is false)
        std::size_t count = 0; // bytes moved, also on failure
    };
    // Reads by the time-outs: ReadIntervalTimeout MAXDWORD with zero totals returns at once with what
    // is buffered; otherwise waits for `count` bytes up to the total bound (multiplier × count +
    // constant, 0 = return at once), never longer than `maxWait`.
    Result Read(void* buffer, std::size_t count, std::chrono::milliseconds maxWait = std::chrono::milliseconds(500));
    // Writes everything within the total write bound (multiplier × count + constant, 0 = none) and
    // never longer than `maxWait`. When the bound passes first, the unsent rest is dropped,
    // CE_TXFULL is recorded and the result is timed out.
    Result Write(const void* buffer, std::size_t count,
                 std::chrono::milliseconds maxWait = std::chrono::milliseconds(500));

    // Bytes received and not read yet (in the ring and in the driver).
    std::size_t InputQueued() const;
    // Reads and clears the error flags; stat (optional) gets the bytes queued each way.
    bool ClearCommError(std::uint32_t& errors, COMSTAT* stat);
    bool PurgeComm(std::uint32_t flags);
    // Waits until the output has drained (the queue, and the UART where the driver tells), at most
    // `maxWait`; false when it did not.
    bool FlushFileBuffers(std::chrono::milliseconds maxWait = std::chrono::milliseconds(500));
    void SetDtr(bool on);
    void SetRts(bool on);

    // Records error flags as if the driver had counted them and raises EV_ERR. Lines without error
    // counters (pseudo-terminals) can show the error path only this way; line simulators and tests
    // use it.
    void InjectLineErrors(std::uint32_t flags);

private:
    using Clock = std::chrono::steady_clock;

    Port(int fd, std::string path);
    bool Start(int* error);
    void Wake();
    void CheckCountersLocked();
    void RaiseLocked(std::uint32_t events);
    std::size_t TakeLocked(std::uint8_t* out, std::size_t count);
    // Moves what the driver holds into the ring (as far as it has room); with `raise`, new input
    // raises EV_RXCHAR (bytes a read takes straight from the line raise nothing).
    void PullLocked(bool raise);
    // Whether the bytes written have left: the driver's queue, and the UART where it tells.
    bool TransmitDrainedLocked();
    // Waits on the wake-up descriptor, the transmit timer and (when watchLine) the line; > 0 when
    // the line is ready.
    int WaitReady(bool watchLine);
    void ArmTransmitTimerLocked();
    // Raises EV_TXEMPTY when it is due (or, with `early`, as soon as it is true); when it is due
    // and not true yet, the timer is set for what is left.
    void CheckTransmitLocked(bool early);
    Clock::duration CharTimeLocked() const;

    const int m_fd;
    const std::string m_path;
    int m_wakeFd = -1;
    int m_epollFd = -1;   // the wake-up descriptor, the transmit timer and the line
    int m_txTimerFd = -1; // fires when written bytes are due out
    bool m_epollWatchesLine = true;
    int m_hasLineStatus = -1; // whether the driver tells the UART's state: -1 not asked yet

    mutable std::mutex m_mutex;
    std::condition_variable m_changed; // a wait has left (the destructor waits for that)
    bool m_stopping = false;
    bool m_hungUp = false;
    bool m_waiting = false;
    std::uint64_t m_maskGeneration = 0;
    std::uint32_t m_mask = 0;
    std::uint32_t m_happened = 0;
    std::uint32_t m_errors = 0;
    bool m_txPending = false;
    Clock::time_point m_txDue;
    bool m_hasCounters = false;
    std::uint32_t m_counterBase[5] = {};

    std::vector<std::uint8_t> m_ring; // capacity = input queue size
    std::size_t m_head = 0;
    std::size_t m_size = 0;
    std::uint32_t m_outQueue = 4096;

    DCB m_dcb;
    COMMTIMEOUTS m_timeouts;
    std::mutex m_writeMutex; // one writer at a time keeps frames whole
};

} // namespace comm
