#pragma once

#include "platform/win/qt/messagepump.h"

#include <gtest/gtest.h>

#include <QApplication>

#include <memory>

namespace testsupport {

// One widget application for a whole test binary, offscreen when there is no display. With
// withPump, Qt's loops (nested ones included) also dispatch the thread's window messages.
// Register it once: testing::AddGlobalTestEnvironment(new testsupport::QtApplication(true)).
class QtApplication : public testing::Environment {
public:
    explicit QtApplication(bool withPump) : m_withPump(withPump) {}

    void SetUp() override
    {
        static int argc = 1;
        static char name[] = "qt_test";
        static char* argv[] = {name, nullptr};
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
        m_app = std::make_unique<QApplication>(argc, argv);
        if (m_withPump)
            m_pump = std::make_unique<win::qt::MessagePump>();
    }

    void TearDown() override
    {
        m_pump.reset();
        m_app.reset();
    }

private:
    bool m_withPump;
    std::unique_ptr<QApplication> m_app;
    std::unique_ptr<win::qt::MessagePump> m_pump;
};

} // namespace testsupport
