// quorbus: the communications server. Arguments: one document file to open (optional; all
// arguments are joined by blanks into one path). The environment's QB_SHOWWINDOW gives the
// start-up show state; without a display the program runs offscreen.

#include "platform/afx/countingmsgboxpresenter.h"
#include "platform/afxui/qtclipboard.h"
#include "platform/afxui/qtfiledialogs.h"
#include "platform/afxui/qtmsgboxpresenter.h"
#include "platform/win/qt/messagepump.h"
#include "platform/win/session.h"
#include "server/app/dialogs/dialogart.h"
#include "server/app/doc/networktemplate.h"
#include "server/app/mainframe.h"
#include "server/app/quorbusapp.h"

#include <QApplication>

#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char** argv)
{
    if (!std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY") && !std::getenv("QT_QPA_PLATFORM"))
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    std::string error;
    if (!win::ConnectSession({}, &error))
        std::fprintf(stderr, "quorbus: no session (%s); serving this process only\n", error.c_str());

    QApplication qt(argc, argv);
    win::qt::MessagePump pump;
    afx::QtMsgBoxPresenter boxes;
    afx::CountingMsgBoxPresenter counting(boxes);
    afx::QtFileDialogs files;
    afx::QtClipboard clipboard;
    afx::ClipboardService* previousClipboard = afx::ClipboardService::SetCurrent(&clipboard);
    RegisterDialogArt();

    CQuorbusApp app;
    app.m_makeTemplate = [&app] { return MakeNetworkTemplate(app); };
    for (int i = 1; i < argc; ++i) {
        if (!app.m_commandLine.empty())
            app.m_commandLine += ' ';
        app.m_commandLine += argv[i];
    }
    const bool started = app.InitInstance();
    if (started) {
        app.GetMainFrame()->onClosed = [] { QApplication::quit(); };
        QApplication::exec();
    }
    const int code = app.ExitInstance();
    afx::ClipboardService::SetCurrent(previousClipboard);
    return started ? code : 1;
}
