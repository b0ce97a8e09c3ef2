// The bound editors against the server's control topic in another process (dde_control_peer),
// with the simulated control behind it on a pseudo-terminal: what reaches the control.

#include "client/controls/floattext.h"
#include "client/controls/tbaspinedit.h"
#include "client/controls/tbastringedit.h"
#include "client/controls/tbatimeredit.h"
#include "client/controls/tbatogglebutton.h"
#include "client/lib/baddeclientconv.h"
#include "client/lib/baddemgr.h"
#include "client/lib/baquorbuscontrol.h"
#include "platform/vcl/application.h"
#include "platform/vcl/ui/form.h"
#include "platform/win/message.h"
#include "platform/win/peerhub.h"
#include "platform/win/session.h"
#include "platform/win/sync.h"
#include "tests/client/controls/boundform.h"
#include "tests/platform/vcl/rig/scripteddialogs.h"
#include "tests/support/childprocess.h"
#include "tests/support/qtapplication.h"
#include "tests/support/sessionenvironment.h"

#include <QLineEdit>
#include <QLocale>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <memory>
#include <sstream>
#include <string>

using namespace client;
using namespace vcl;

namespace {

std::string g_dir;

const auto* const g_session = ::testing::AddGlobalTestEnvironment(
    new testsupport::SessionEnvironment(QB_TEST_BROKER, &g_dir));
const auto* const g_app = ::testing::AddGlobalTestEnvironment(new testsupport::QtApplication(true));

constexpr const char* kIOLockText = "The control must be in I/O Lock to edit this variable.";

class LiveControl : public ::testing::Test {
public:
    void SetUp() override { Start(); }
    void Start()
    {
        peer = std::make_unique<testsupport::ChildProcess>(QB_CONTROL_PEER,
                                                           std::vector<std::string>{g_dir, QB_SIM_VALUES});
        std::string line;
        ASSERT_TRUE(peer->ReadLine(&line, 60000)) << "the server did not start";
        std::istringstream in(line);
        std::string word;
        in >> word >> window >> topic;
        ASSERT_EQ(word, "ready") << line;
        mgr = std::make_unique<TBADdeMgr>();
        SetDdeManager(mgr.get());
        // No heartbeat: a wait inside a message handler (the connect poll's timer, a mouse handler)
        // that blocks in Qt's loop must send the handler's posts to other processes itself.
        conv = std::make_unique<TBADdeClientConv>();
        ASSERT_TRUE(conv->Connect("OrmixQuorbus", topic));
        control = std::make_unique<TBAQuorbusControl>();
        control->Connected(conv.get());
        ASSERT_TRUE(Until([&] { return control->State() == TBAQuorbusControl::csActive; }, 20000));
        boundrig::ShowForm(form, other);
    }
    void TearDown() override
    {
        delete form;
        control.reset();
        conv.reset();
        mgr.reset();
        if (window)
            win::PostMessage(window, win::WM_CLOSE, 0, 0);
        if (peer)
            peer->Wait(20000);
    }

    // Runs the loop until the condition holds.
    bool Until(const std::function<bool()>& done, int ms = 10000)
    {
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (!done()) {
            if (std::chrono::steady_clock::now() > until)
                return false;
            win::MsgWaitForMultipleObjects(0, nullptr, false, 10);
            Application().ProcessMessages();
        }
        return true;
    }
    // Runs the loop for a while.
    void RunFor(int ms)
    {
        Until([] { return false; }, ms);
    }
    // The server's text of the item now.
    std::string AtServer(const std::string& item) { return control->Request(item); }
    bool ServerReads(const std::string& item, const std::string& text)
    {
        return Until([&] { return AtServer(item) == text; });
    }

    template <class E>
    E* Make(const std::string& item, int width = 100)
    {
        auto* e = boundrig::PlaceEditor<E>(form, control.get(), item, width);
        return e;
    }
    static void Step(TBSpinEdit* spin, TBSpinEdit::Step s)
    {
        QTest::mousePress(spin->StepButton(s)->Widget(), Qt::LeftButton, {}, QPoint(3, 3));
        QTest::mouseRelease(spin->StepButton(s)->Widget(), Qt::LeftButton, {}, QPoint(3, 3));
    }

    vcltest::ScriptedDialogs boxes;
    std::unique_ptr<testsupport::ChildProcess> peer;
    win::HWND window = 0;
    std::string topic;
    std::unique_ptr<TBADdeMgr> mgr;
    std::unique_ptr<TBADdeClientConv> conv;
    std::unique_ptr<TBAQuorbusControl> control;
    TForm* form = nullptr;
    TEdit* other = nullptr;
};

TEST_F(LiveControl, TwoQuickStepsOnTheSetpointSendOneWrite)
{
    auto* spin = Make<TBASpinEdit>("Pump.Speed.Setpoint");
    ASSERT_TRUE(Until([&] { return spin->Edit()->Text() == "1500.00"; }));
    RunFor(300); // the first advised value too, or it could count as the answer to the first step
    Step(spin, TBSpinEdit::SmallUp);
    Step(spin, TBSpinEdit::SmallUp);
    ASSERT_TRUE(ServerReads("Pump.Speed.Setpoint", "1515"));
    ASSERT_TRUE(Until([&] { return spin->Edit()->Text() == "1515"; }));
    RunFor(500);
    EXPECT_EQ(AtServer("Pump.Speed.Setpoint"), "1515");
    // The value came back: the next step writes again.
    Step(spin, TBSpinEdit::SmallUp);
    EXPECT_TRUE(ServerReads("Pump.Speed.Setpoint", "1530"));
}

TEST_F(LiveControl, ATypedValueBeyondTheMaximumIsWrittenAsTheMaximum)
{
    auto* spin = Make<TBASpinEdit>("Tank1.Level.Limit");
    spin->SetDoRangeChecking(false);
    ASSERT_TRUE(Until([&] { return spin->Edit()->Text() == "50.00"; }));
    RunFor(300); // the first advised value too: it would replace what is typed
    spin->Edit()->SetFocus();
    spin->Edit()->LineEdit()->selectAll();
    QTest::keyClicks(spin->Edit()->Widget(), "150");
    QTest::keyClick(spin->Edit()->Widget(), Qt::Key_Return);
    EXPECT_TRUE(ServerReads("Tank1.Level.Limit", "100"));
    EXPECT_TRUE(Until([&] { return spin->Edit()->Text() == "100"; }));
}

TEST_F(LiveControl, AClickOnABooleanPokesMinusOneWhichTheControlKeepsAs255)
{
    conv->PokeSync("Pump.Drive.Running", "0");
    auto* toggle = Make<TBAToggleButton>("Pump.Drive.Running");
    toggle->SetOnText("True");
    toggle->SetOffText("False");
    ASSERT_TRUE(ServerReads("Pump.Drive.Running", "0"));
    ASSERT_TRUE(Until([&] { return toggle->Item()->CurrentValue() == Variant("0") && !toggle->ButtonOn(); }));
    RunFor(300); // the values of before the poke have all come
    QTest::mouseClick(toggle->Widget(), Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_TRUE(ServerReads("Pump.Drive.Running", "255"));
    RunFor(500);
    EXPECT_TRUE(toggle->ButtonOn());
    EXPECT_TRUE(boxes.log.empty());
}

TEST_F(LiveControl, ATimerOfQuarterSecondsSteppedOnMinutes)
{
    conv->PokeSync("Pump.Clock.Hold", "0:00:12.25");
    ASSERT_TRUE(ServerReads("Pump.Clock.Hold", "0:00:12.25"));
    auto* timer = Make<TBATimerEdit>("Pump.Clock.Hold", 170);
    ASSERT_TRUE(Until([&] { return timer->Edit()->Field(2)->Text() == "12.25"; }));
    timer->Edit()->Field(tuMinutes)->SetFocus();
    QTest::mouseClick(timer->Edit()->UpButton()->Widget(), Qt::LeftButton, {}, QPoint(3, 3));
    EXPECT_TRUE(ServerReads("Pump.Clock.Hold", "0:01:12.25")); // 72.25 s
    EXPECT_TRUE(Until([&] { return timer->Edit()->Field(1)->Text() == "01"; }));
}

TEST_F(LiveControl, OutsideIOLockOnlyTheStringEditWritesAConfigureVariable)
{
    ASSERT_EQ(AtServer("Run Mode"), "0");
    const std::string trim = AtServer("Pump.Flow.Trim");
    auto* spin = Make<TBASpinEdit>("Pump.Flow.Trim");
    auto* toggle = Make<TBAToggleButton>("Pump.Drive.Lockout");
    auto* text = Make<TBAStringEdit>("Pump.Label.Text");
    ASSERT_TRUE(Until([&] { return spin->Edit()->Text() == "0.50" && text->Text() == "Main pump"; }));
    RunFor(300); // the first advised values too: they would replace what is typed

    boxes.Answer(mrOk);
    Step(spin, TBSpinEdit::LargeUp);
    boxes.Answer(mrOk);
    QTest::mouseClick(toggle->Widget(), Qt::LeftButton, {}, QPoint(5, 5));
    ASSERT_EQ(boxes.log.size(), 2u);
    EXPECT_EQ(boxes.log[0].text, kIOLockText);
    EXPECT_EQ(boxes.log[1].text, kIOLockText);

    text->SetFocus();
    text->SelectAll();
    QTest::keyClicks(text->Widget(), "Spare");
    QTest::keyClick(text->Widget(), Qt::Key_Return);
    // The write reaches the control, which takes configure values in I/O lock only: the server's
    // box for it is the first and only one.
    std::string line;
    ASSERT_TRUE(peer->ReadLine(&line, 10000)) << "the string edit wrote nothing";
    EXPECT_EQ(line.rfind("box ", 0), 0u) << line;
    EXPECT_NE(line.find("Pump.Label.Text"), std::string::npos) << line;
    EXPECT_EQ(AtServer("Pump.Flow.Trim"), trim);
    EXPECT_EQ(AtServer("Pump.Drive.Lockout"), "0");
    EXPECT_EQ(AtServer("Pump.Label.Text"), "Main pump");
    EXPECT_EQ(boxes.log.size(), 2u);
}

// Client and server under German: a real shows and takes a decimal comma.
class LiveGerman : public LiveControl {
public:
    void SetUp() override
    {
        ::setenv("LC_ALL", "de_DE.UTF-8", 1);
        QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
        Start();
    }
    void TearDown() override
    {
        LiveControl::TearDown();
        QLocale::setDefault(m_saved);
        ::unsetenv("LC_ALL");
    }

private:
    QLocale m_saved;
};

TEST_F(LiveGerman, ARealShowsAndTakesADecimalComma)
{
    auto* spin = Make<TBASpinEdit>("Pump.Flow.Gain");
    ASSERT_TRUE(Until([&] { return spin->Edit()->Text() == "0,25"; })) << spin->Edit()->Text();
    RunFor(300); // the first advised value too: it would replace what is typed
    spin->Edit()->SetFocus();
    spin->Edit()->LineEdit()->selectAll();
    QTest::keyClicks(spin->Edit()->Widget(), "0,26");
    QTest::keyClick(spin->Edit()->Widget(), Qt::Key_Return);
    // A single: the server writes it back as 2,5999999e-001.
    double atServer = 0;
    EXPECT_TRUE(Until([&] {
        return TryTextToFloat(AtServer("Pump.Flow.Gain"), ',', atServer) && std::fabs(atServer - 0.26) < 1e-6;
    })) << AtServer("Pump.Flow.Gain");
    EXPECT_TRUE(Until([&] { return spin->Edit()->Text() == "0,26"; })) << spin->Edit()->Text();
    EXPECT_TRUE(boxes.log.empty());
}

} // namespace
