#pragma once

#include "platform/win/message.h"
#include "platform/win/sync.h"

#include <QCoreApplication>

#include <chrono>
#include <functional>

namespace testsupport {

// Runs this thread's messages and Qt events until done holds (false when it does not within realMs
// of real time) and calls onQuiet only while nothing arrives, so a test that moves a document's clock
// there never lets a reply be overtaken by its time-out. One thread; needs a QCoreApplication.

// The loop both share: onBusy after a round that ran messages, onIdle after an empty 5 ms wait.
inline bool RunMessages(const std::function<bool()>& done, const std::function<void()>& onBusy,
                        const std::function<void()>& onIdle, int realMs)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(realMs);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        const int n = win::PumpMessages();
        QCoreApplication::processEvents();
        if (n > 0) {
            onBusy();
            continue;
        }
        win::MsgWaitForMultipleObjects(0, nullptr, false, 5);
        onIdle();
    }
    return true;
}

// onQuiet after twelve empty 5 ms waits in a row.
inline bool RunQuietWaits(const std::function<bool()>& done, const std::function<void()>& onQuiet, int realMs)
{
    int quiet = 0;
    return RunMessages(
        done, [&] { quiet = 0; },
        [&] {
            if ((quiet += 5) >= 60) {
                quiet = 0;
                onQuiet();
            }
        },
        realMs);
}

// onQuiet whenever nothing has arrived for 50 ms of real time.
inline bool RunQuietTime(const std::function<bool()>& done, const std::function<void()>& onQuiet, int realMs)
{
    auto quietSince = std::chrono::steady_clock::now();
    return RunMessages(
        done, [&] { quietSince = std::chrono::steady_clock::now(); },
        [&] {
            if (std::chrono::steady_clock::now() - quietSince > std::chrono::milliseconds(50)) {
                onQuiet();
                quietSince = std::chrono::steady_clock::now();
            }
        },
        realMs);
}

} // namespace testsupport
