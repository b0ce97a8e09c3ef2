// Draws the download, configuration progress and control properties windows as they look while
// they work and saves each as a PNG in the folder given: commands_screens OUTDIR. Run it on a
// display (xvfb-run) to see them as the program shows them; offscreen works too.

#include "client/app/commands/bacontrolappdownload.h"
#include "client/app/commands/baquorbusconfig.h"
#include "client/app/commands/bconfigprogress.h"
#include "client/app/commands/bprogressdialog.h"
#include "client/app/commands/controlproperties.h"
#include "platform/vcl/dialogs.h"
#include "platform/vcl/ui/progressbar.h"
#include "platform/vcl/ui/statusbar.h"
#include "platform/win/qt/messagepump.h"
#include "tests/client/app/commands/fakecontrol.h"

#include <QApplication>
#include <QPixmap>
#include <QWidget>

#include <cstdio>
#include <fstream>
#include <string>

namespace {

// Answers every box with its first choice of Yes, Ignore or OK.
class Answering : public vcl::DialogService {
public:
    int Run(const vcl::DialogRequest& request) override
    {
        if (request.buttons & vcl::mbYes)
            return vcl::mrYes;
        if (request.buttons & vcl::mbIgnore)
            return vcl::mrIgnore;
        return vcl::mrOk;
    }
};

bool Save(QWidget* widget, const std::string& path)
{
    QApplication::processEvents();
    const bool ok = widget->grab().save(QString::fromStdString(path));
    std::printf("%s %s\n", ok ? "wrote" : "FAILED", path.c_str());
    return ok;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: commands_screens OUTDIR\n");
        return 2;
    }
    const std::string out = argv[1];
    QApplication app(argc, argv);
    win::qt::MessagePump pump;
    Answering answers;
    vcl::DialogService::SetCurrent(&answers);
    bool ok = true;

    commandtest::FakeControl control;
    {
        const std::string script = out + "/P-100.scp";
        std::ofstream(script) << "product P-100\r\nbegin 80000000 8000000F\r\nwrite 80000000 4 01 02\r\n03 04\r\n"
                                 "write 80000004 2 05 06\r\nend\r\n";
        client::TBAControlAppDownload download;
        download.SetDevice(&control);
        int writes = 0;
        download.OnDialogReady = [&](client::TBProgressDialog& dialog) {
            // The picture is taken at the last write, before the end statement closes the window.
            control.failures["Write"] = [&] {
                if (++writes == 2)
                    ok = Save(dialog.Widget(), out + "/download.png") && ok;
            };
        };
        download.Download(script);
        control.failures.clear();
    }
    {
        control.mutableItems = {"PUMP.FLOW.TRIM", "PUMP.SPEED.SETPOINT", "CONFIGURATION ID"};
        control.Item("PUMP.FLOW.TRIM", client::TCommandDataType::Real, "0.25");
        control.Item("PUMP.SPEED.SETPOINT", client::TCommandDataType::Other, "1200");
        control.Item("CONFIGURATION ID", client::TCommandDataType::String, "CFG-1");
        client::TBAQuorbusConfig config;
        config.SetDevice(&control);
        config.OnProgress = [&](client::TBConfigProgress& progress) {
            progress.Step();
            progress.Step();
            ok = Save(progress.Widget(), out + "/config-progress.png") && ok;
        };
        config.SaveToFile(out + "/values.cfg");
    }
    {
        control.locked = true;
        client::TControlProperties properties(nullptr);
        properties.Fill(control);
        properties.Show();
        ok = Save(properties.Widget(), out + "/properties.png") && ok;
    }
    vcl::DialogService::SetCurrent(nullptr);
    return ok ? 0 : 1;
}
