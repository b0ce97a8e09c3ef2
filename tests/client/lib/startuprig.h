#pragma once

// What the start-up tests against programs in other processes share: one session for the test
// binary whose folder the started programs join (its registry files there too), a status bar and
// event owners that record what the server component told them, and the message pump. One test
// binary includes it once and registers testsupport::SessionEnvironment with `g_dir`; the session
// folder is in `g_dir` from the environment's set-up on.

#include "client/lib/baserver.h"
#include "platform/vcl/statusbar.h"
#include "platform/win/message.h"
#include "platform/win/session.h"
#include "tests/support/sessionenvironment.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

namespace startuprig {

inline std::string g_dir;

constexpr const char* kName = "OrmixQuorbus";

class Bar : public vcl::TCustomStatusBar {
public:
    int PanelCount() const override { return 1; }
    std::string PanelText(int) const override { return text; }
    void SetPanelText(int, const std::string& t) override { text = t; }
    std::string text;
};

class Device : public vcl::TObject {
public:
    void Connected(client::TBADdeClientConv* conv) { last = conv; }
    client::TBADdeClientConv* last = nullptr;
};

class Owner : public vcl::TObject {
public:
    void Connected(vcl::TObject*) { ++connected; }
    int connected = 0;
};

inline void Pump()
{
    for (int i = 0; i < 200 && win::PumpMessages() > 0; ++i) {
    }
}

// Runs the loop until the condition holds; false after many rounds.
template <class F>
bool PumpUntil(F condition, int rounds = 15000)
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

} // namespace startuprig
