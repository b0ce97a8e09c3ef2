// vistrel: the service engineer's client. It finds or starts the communications server (the
// registry's "DDE Servers" entry), connects every control the server offers and shows the main
// window; without a display it runs offscreen.

#include "client/app/core/inspectorinitialization.h"
#include "client/app/windows/grideditors.h"
#include "client/app/windows/helpservice.h"
#include "client/app/windows/mainform.h"
#include "platform/vcl/application.h"
#include "platform/vcl/ui/uiapplication.h"
#include "platform/win/session.h"

#include <QCoreApplication>
#include <QDir>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char** argv)
{
    std::string error;
    if (!win::ConnectSession({}, &error)) {
        std::fprintf(stderr, "vistrel: no session (%s); the server cannot be reached\n", error.c_str());
    }
    if (!std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY") && !std::getenv("QT_QPA_PLATFORM")) {
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    }
    vcl::TUiApplication ui(argc, argv);
    client::TInspectorInitialization settings;
    client::TDesktopHelpService help;
    const std::string program = QCoreApplication::applicationFilePath().toStdString();

    auto* main = new client::TMainForm(&help, client::HelpFileFor(program), client::BoundGridEditors());
    main->Show();
    // The first activation connects; offscreen a window may never be activated.
    QTimer::singleShot(0, [main] { main->FormActivate(main); });
    vcl::Application().Run();
    delete main;
    return 0;
}
