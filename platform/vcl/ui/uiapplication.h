#pragma once

// The widget side of a component-library program: a QApplication with the thread's message pump
// attached (Qt loops, boxes' included, dispatch window messages and timers; the application's
// steps process Qt events) and the Qt message and file dialog services plugged in. Create one on the main thread
// before any control; it tears all of that down in reverse order.

#include "platform/vcl/ui/filedialogs.h"
#include "platform/vcl/ui/qtdialogs.h"
#include "platform/win/qt/messagepump.h"

#include <QApplication>

#include <memory>

namespace vcl {

class TUiApplication {
public:
    TUiApplication(int& argc, char** argv);
    ~TUiApplication();
    TUiApplication(const TUiApplication&) = delete;
    TUiApplication& operator=(const TUiApplication&) = delete;

    QApplication& Qt() { return *m_app; }
    QtDialogService& Dialogs() { return *m_dialogs; }
    QtFileDialogService& FileDialogs() { return *m_fileDialogs; }

private:
    std::unique_ptr<QApplication> m_app;
    std::unique_ptr<win::qt::MessagePump> m_pump;
    std::unique_ptr<QtDialogService> m_dialogs;
    std::unique_ptr<QtFileDialogService> m_fileDialogs;
};

} // namespace vcl
