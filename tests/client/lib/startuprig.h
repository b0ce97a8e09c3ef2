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
#include "tests/client/lib/messagepump.h"
#include "tests/client/lib/textstatusbar.h"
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

using Bar = clientrig::TextStatusBar;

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

using clientrig::Pump;

// Runs the loop until the condition holds; false after many rounds.
template <class F>
bool PumpUntil(F condition, int rounds = 15000)
{
    return clientrig::PumpUntil(condition, rounds);
}

} // namespace startuprig
