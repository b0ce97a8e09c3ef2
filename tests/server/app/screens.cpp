// serverapp_screens OUTDIR: pictures of the server's frame (a test document open) and of the
// statistics dialog (three controls, the third chosen), for looking at under a real X server.

#include "platform/afx/commandids.h"
#include "platform/afx/msgboxstyle.h"
#include "platform/afxui/dialogcontrols.h"
#include "platform/afxui/mdichildwnd.h"
#include "platform/win/message.h"
#include "platform/win/qt/messagepump.h"
#include "server/app/mainframe.h"
#include "server/app/quorbusapp.h"
#include "server/app/statisticsdialog.h"
#include "tests/support/scriptedboxes.h"
#include "tests/support/testdocument.h"

#include <QApplication>
#include <QScreen>
#include <QTest>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>

namespace {

// Fixed names and figures, so the statistics picture shows the same text on each run. An index of
// 3 or more gives no counters, in step with the three names.
class ThreeControls : public StatisticsSource {
public:
    std::vector<std::string> GetNames() const override { return {"Boiler", "Pump", "Fan"}; }
    std::optional<std::array<std::uint32_t, 4>> GetCounters(std::size_t index) const override
    {
        static const std::array<std::uint32_t, 4> counters[] = {{0, 0, 0, 0}, {12, 1, 0, 2}, {4821, 3, 7, 15}};
        return index < 3 ? std::optional(counters[index]) : std::nullopt;
    }
};

// Drains the win message queue and Qt's own in turn, twenty times with a 10 ms wait, so for about
// 200 ms one message or repaint can lead to the next before a picture is taken.
void Settle()
{
    for (int i = 0; i < 20; ++i) {
        win::PumpMessages();
        QApplication::processEvents();
        QTest::qWait(10);
    }
}

bool Save(QWidget* w, const std::string& path)
{
    QScreen* screen = w->screen();
    QPixmap shot = screen->grabWindow(0, w->frameGeometry().x(), w->frameGeometry().y(), w->frameGeometry().width(),
                                      w->frameGeometry().height());
    // The screen grab includes the window frame. When it comes back empty or under 10 pixels wide,
    // the widget is rendered directly instead, without its frame.
    if (shot.isNull() || shot.width() < 10)
        shot = w->grab();
    return shot.save(QString::fromStdString(path));
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s OUTDIR\n", argv[0]);
        return 2;
    }
    // The registry file is pointed into OUTDIR before the application object exists, so settings
    // of this run stay beside the pictures.
    const std::string out = argv[1];
    ::setenv("QB_REGISTRY_USER", (out + "/screens-user.reg").c_str(), 1);
    QApplication qt(argc, argv);
    win::qt::MessagePump pump;
    testsupport::ScriptedBoxes boxes;

    CQuorbusApp app;
    // The inner lambda asks for the main frame only when a child window is made, so the template
    // can be set before InitInstance().
    app.m_makeTemplate = [&app] {
        return testsupport::MakeTestTemplate(
            [&app] { return std::make_unique<afx::CMDIChildWnd>(*app.GetMainFrame()); });
    };
    if (!app.InitInstance()) {
        std::fprintf(stderr, "the server did not start\n");
        return 1;
    }
    CMainFrame* frame = app.GetMainFrame();
    frame->resize(720, 420);
    frame->move(20, 20);
    frame->RunCommand(afx::ID_FILE_NEW);
    Settle();
    bool ok = Save(frame, out + "/quorbus-frame.png");

    ThreeControls source;
    {
        StatisticsDialog dialog(source, "2", frame);
        // Queued for the event loop inside DoModal(), which blocks until EndDialog() is called
        // below.
        QTimer::singleShot(0, &dialog, [&] {
            auto* tab = dialog.Item<afx::CTabCtrl>(StatisticsDialog::IDC_TAB);
            QTest::mouseClick(tab, Qt::LeftButton, {}, tab->tabRect(2).center());
            Settle();
            // Save() stands before `&& ok` so that the second picture is attempted even if the
            // first failed.
            ok = Save(&dialog, out + "/quorbus-statistics.png") && ok;
            dialog.EndDialog(IDOK);
        });
        dialog.DoModal();
    }
    app.ExitInstance();
    if (!ok)
        std::fprintf(stderr, "a picture could not be saved\n");
    return ok ? 0 : 1;
}
