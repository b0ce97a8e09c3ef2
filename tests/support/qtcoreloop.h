#pragma once

#include "platform/win/qt/messagepump.h"

#include <gtest/gtest.h>

#include <QCoreApplication>

#include <memory>

namespace testsupport {

// A fixture base for tests of one loop that runs both Qt events and this thread's window messages:
// a core application (no display) and the message pump, made once for the test suite.
class QtCoreLoopTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        static int argc = 1;
        static char name[] = "qt_core_test";
        static char* argv[] = {name, nullptr};
        App() = std::make_unique<QCoreApplication>(argc, argv);
        Pump() = std::make_unique<win::qt::MessagePump>();
    }
    static void TearDownTestSuite()
    {
        Pump().reset();
        App().reset();
    }

private:
    static std::unique_ptr<QCoreApplication>& App()
    {
        static std::unique_ptr<QCoreApplication> app;
        return app;
    }
    static std::unique_ptr<win::qt::MessagePump>& Pump()
    {
        static std::unique_ptr<win::qt::MessagePump> pump;
        return pump;
    }
};

} // namespace testsupport
