#pragma once

#include "platform/win/session.h"
#include "tests/support/tempdir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

namespace testsupport {

// One session broker for a whole test binary, in a folder of its own: the broker program is started
// on first use by ConnectSession, and the folder goes at the end. `dir` receives the folder for the
// child processes the tests start; they inherit QB_SESSION_DIR and join the same session, and the
// registry files (QB_REGISTRY_USER, QB_REGISTRY_MACHINE) are user.reg and machine.reg in the folder,
// so no test reads or writes the user's own. Register it once:
//     testing::AddGlobalTestEnvironment(new testsupport::SessionEnvironment(QB_TEST_BROKER, &g_dir));
class SessionEnvironment : public ::testing::Environment {
public:
    SessionEnvironment(std::string broker, std::string* dir, std::string prefix = "qbsess")
        : m_broker(std::move(broker)), m_out(dir), m_prefix(std::move(prefix))
    {
    }

    void SetUp() override
    {
        m_dir = std::make_unique<TempDir>(m_prefix);
        *m_out = m_dir->Path();
        ::setenv("QB_SESSION_BROKER", m_broker.c_str(), 1);
        ::setenv("QB_SESSION_DIR", m_out->c_str(), 1);
        ::setenv("QB_REGISTRY_USER", m_dir->File("user.reg").c_str(), 1);
        ::setenv("QB_REGISTRY_MACHINE", m_dir->File("machine.reg").c_str(), 1);
        std::string error;
        ASSERT_TRUE(win::ConnectSession(*m_out, &error)) << error;
    }
    void TearDown() override
    {
        win::DisconnectSession();
        m_dir.reset();
    }

private:
    std::string m_broker;
    std::string* m_out;
    std::string m_prefix;
    std::unique_ptr<TempDir> m_dir;
};

} // namespace testsupport
