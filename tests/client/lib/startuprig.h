#pragma once

// What the start-up tests against programs in other processes share: one session for the test
// binary whose folder the started programs join (its registry files there too), a status bar and
// event owners that record what the server component told them, and the message pump. One test
// binary includes it once; the session folder is in `g_dir` from the environment's set-up on.

#include "client/lib/baserver.h"
#include "platform/vcl/statusbar.h"
#include "platform/win/message.h"
#include "platform/win/session.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

namespace startuprig {

inline std::string g_dir;

// `pattern` is a mkdtemp pattern ending in XXXXXX.
class SessionEnvironment : public ::testing::Environment {
public:
    explicit SessionEnvironment(std::string pattern) : m_pattern(std::move(pattern)) {}

    void SetUp() override
    {
        std::string tmpl = m_pattern;
        ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
        g_dir = tmpl;
        ::setenv("QB_SESSION_BROKER", QB_TEST_BROKER, 1);
        ::setenv("QB_SESSION_DIR", g_dir.c_str(), 1); // the started programs join it
        ::setenv("QB_REGISTRY_MACHINE", (g_dir + "/machine.reg").c_str(), 1);
        ::setenv("QB_REGISTRY_USER", (g_dir + "/user.reg").c_str(), 1);
        std::string error;
        ASSERT_TRUE(win::ConnectSession(g_dir, &error)) << error;
    }
    void TearDown() override
    {
        win::DisconnectSession();
        std::error_code ec;
        std::filesystem::remove_all(g_dir, ec);
    }

private:
    std::string m_pattern;
};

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
