#pragma once

#include "platform/win/message.h"

#include <chrono>
#include <thread>

namespace clientrig {

// Runs this thread's pending messages (bounded, so a message that posts itself cannot hang a test).
inline void Pump()
{
    for (int i = 0; i < 200 && win::PumpMessages() > 0; ++i) {
    }
}

// Runs the loop until the condition holds; false after `rounds` rounds (the other thread or process
// never got there).
template <class F>
bool PumpUntil(F condition, int rounds = 5000)
{
    for (int i = 0; i < rounds; ++i) {
        Pump();
        if (condition()) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}

} // namespace clientrig
