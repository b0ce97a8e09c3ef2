// The main window, the Explorer and the control commands against control topics played on the
// server's own DDE objects in this thread, with a driven clock and scripted boxes.

#include "client/app/core/inspectorinitialization.h"
#include "client/app/core/variableclipboard.h"
#include "client/app/core/inspectordoc.h"
#include "client/app/core/vtvariablelist.h"
#include "client/app/windows/explorerform.h"
#include "client/app/windows/grideditors.h"
#include "client/app/windows/helpservice.h"
#include "client/app/windows/mainform.h"
#include "client/controls/quorbustreeview.h"
#include "client/controls/tbaspinedit.h"
#include "client/controls/vtgrid.h"
#include "client/controls/vtstringgrid.h"
#include "client/lib/server.h"
#include "platform/vcl/application.h"
#include "platform/vcl/ui/menus.h"
#include "platform/vcl/ui/tabcontrol.h"
#include "tests/client/lib/controltopicrig.h"
#include "tests/support/qtapplication.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using namespace client;
using namespace controlrig;

namespace {

// gtest takes ownership of the environment added here and sets it up before the first test runs,
// so nothing may delete it. The variable exists only to make the call happen during static
// initialisation.
const auto* g_env = testing::AddGlobalTestEnvironment(new testsupport::QtApplication(true));

// Puts itself in as the current file dialog service and puts the previous one back when destroyed,
// so such objects must be destroyed in reverse order of creation. Run returns false for any
// request, which keeps a file dialog from halting a test.
class NoFiles : public vcl::FileDialogService {
public:
    NoFiles() : m_previous(vcl::FileDialogService::SetCurrent(this)) {}
    ~NoFiles() override { vcl::FileDialogService::SetCurrent(m_previous); }
    bool Run(vcl::FileDialogRequest&) override { return false; }

private:
    vcl::FileDialogService* m_previous;
};

// The form is declared last, so even without TearDown it would be destroyed before the settings,
// the help service and the file dialog service it was built beside.
class MainWindowRig : public ServiceFixture {
protected:
    void SetUp() override { StartService(); }
    // The form goes first, while the service it talks to still stands. The terminated flag lives
    // in the shared application object, not in the form. Left set by one test, it would satisfy
    // the wait in the next test's Start at once.
    void TearDown() override
    {
        form.reset();
        vcl::Application().ResetTerminated();
        ServiceFixture::TearDown();
    }

    // Starts the main window and waits until its first activation has connected.
    void Start()
    {
        settings = std::make_unique<TInspectorInitialization>();
        form = std::make_unique<TMainForm>(&help, "", BoundGridEditors());
        form->Show();
        form->FormActivate(form.get());
        // Termination also ends the wait, because with no control offered the count never rises
        // above zero.
        ASSERT_TRUE(PumpUntil([&] { return form->Server()->ControlCount() > 0 || Terminated(); }));
    }
    // One tick is enough to bring up the Explorer when the offered controls are ready from the
    // start. A test that holds a control back calls Start and counts the ticks itself.
    void Ready()
    {
        Start();
        Ticks(1);
        ASSERT_NE(form->Explorer(), nullptr);
    }
    bool Terminated() const { return vcl::Application().Terminated(); }
    // The cast is unchecked, so the name must belong to a menu item of the form.
    vcl::TMenuItem* Menu(const char* name) { return static_cast<vcl::TMenuItem*>(form->Find(name)); }

    NoFiles files;
    TDesktopHelpService help;
    std::unique_ptr<TInspectorInitialization> settings;
    std::unique_ptr<TMainForm> form;
};

TEST_F(MainWindowRig, TheWindowStaysDisabledUntilEveryControlIsReadyThenOpensTheExplorerAndAnInspector)
{
    ControlTopic& fan = Offer("plant.net(FAN)");
    Offer("plant.net(PUMP)");
    // Set before Start so that the very first poll finds FAN not ready. PUMP alone being ready
    // must not open the windows.
    fan.Item("Control Status").value = "0";
    Start();
    Ticks(2);
    EXPECT_FALSE(form->Enabled());
    EXPECT_EQ(form->Explorer(), nullptr);
    EXPECT_FALSE(Menu("File1")->Enabled());

    fan.Item("Control Status").value = "1";
    Ticks(1);
    ASSERT_NE(form->Explorer(), nullptr);
    EXPECT_TRUE(form->Enabled());
    vcl::TTabControl* tabs = form->Explorer()->TabControl();
    ASSERT_EQ(tabs->TabCount(), 2);
    EXPECT_EQ(tabs->Tab(0), "plant.net(FAN)");
    EXPECT_EQ(tabs->Tab(1), "plant.net(PUMP)");
    // The Explorer hangs three pixels below the main strip, with the left edges in line.
    EXPECT_EQ(form->Explorer()->Top(), form->Top() + form->Height() + 3);
    EXPECT_EQ(form->Explorer()->Left(), form->Left());
    ASSERT_EQ(form->Inspectors().size(), 1u);
    EXPECT_EQ(form->Inspectors()[0]->Caption(), "Inspector1");
    for (const char* name : {"File1", "Edit1", "Sheet1", "Control1", "Window1", "Options1", "Help1", "NewInspector",
                             "NewQuickInspector"}) {
        EXPECT_TRUE(Menu(name)->Enabled()) << name;
    }
    EXPECT_TRUE(Menu("Explorer1")->Checked());
    EXPECT_TRUE(Boxes().empty());
}

TEST_F(MainWindowRig, NoControlsEndsTheProgramAfterItsBox)
{
    // Answers are queued before the step that raises the box, since the box runs inside that step.
    dialogs.Answer(vcl::mrOk);
    Start();
    EXPECT_TRUE(Terminated());
    EXPECT_EQ(Boxes(),
              std::vector<std::string>{
                  "The Quorbus Server is not connected to any controls and the application will be terminated"});
    EXPECT_EQ(form->Explorer(), nullptr);
}

TEST_F(MainWindowRig, ResetAsksAboutSavingAndReportsOnlyAResetThatHappened)
{
    ControlTopic& pump = Offer("plant.net(PUMP)");
    Ready();
    // Not in I/O lock: refused with its message.
    dialogs.Answer(vcl::mrOk);
    Menu("Reset")->Click();
    EXPECT_EQ(Boxes().back(), "Control plant.net(PUMP) must be in I\\O lock before resetting.");
    EXPECT_TRUE(pump.executed.empty());

    // A run mode of "1" passes the I/O lock check, so the click now gets as far as the question
    // about saving.
    pump.Item("Run Mode").value = "1";
    dialogs.Answer(vcl::mrCancel);
    Menu("Reset")->Click();
    EXPECT_EQ(Boxes().back(), "Do you want to save values before resetting plant.net(PUMP)?");
    EXPECT_TRUE(pump.executed.empty());

    // No: resets without saving; the windows come back once the control is.
    pump.Script("Reset", CommandScript{true, {"0"}, false});
    dialogs.Answer(vcl::mrNo);
    Menu("Reset")->Click();
    EXPECT_FALSE(form->Enabled());
    // The control comes back only during the ticks, so the answer to the final box can still be
    // queued here, after the click.
    dialogs.Answer(vcl::mrOk);
    Ticks(2);
    EXPECT_TRUE(form->Enabled());
    EXPECT_EQ(Boxes().back(), "plant.net(PUMP) is Reset");
    // Three clicks leave one command: the refused and the cancelled click sent nothing, and
    // answering No sent no save command ahead of the reset.
    ASSERT_EQ(pump.executed.size(), 1u);
    EXPECT_NE(pump.executed[0].find("Reset"), std::string::npos);
    EXPECT_FALSE(Terminated());
}

TEST_F(MainWindowRig, AControlThatDoesNotComeBackAfterAResetEndsTheProgram)
{
    ControlTopic& pump = Offer("plant.net(PUMP)");
    Ready();
    pump.Item("Run Mode").value = "1";
    pump.Script("Reset", CommandScript{true, {"0"}, false});
    dialogs.Answer(vcl::mrNo);
    Menu("Reset")->Click();
    // The status drops only after the click, since the control had to be ready for Ready to open
    // the windows.
    pump.Item("Control Status").value = "0";
    dialogs.Answer(vcl::mrOk);
    // One tick more than the number of polls allowed, so that the limit is really passed.
    Ticks(TBAQuorbusControl::kResetPolls + 1);
    EXPECT_EQ(Boxes().back(), "plant.net(PUMP) is not responding after reset.  The application will be terminated.");
    EXPECT_TRUE(Terminated());
    EXPECT_TRUE(form->Enabled());
}

TEST_F(MainWindowRig, ATunableIntegerRowGetsTheBoundSpinEditOverItsValue)
{
    ControlTopic& pump = Offer("plant.net(PUMP)");
    TextItem& setpoint = pump.AddValue("PUMP.SPEED.SETPOINT", "1500");
    setpoint.modifiable = true;
    // The zero bytes are appended as single characters, because a plain C string would be cut at
    // the first of them.
    setpoint.descriptor = std::string("\x02\x84", 2) + "0" + '\0' + "5000" + '\0';
    Ready();
    TInspectorForm* inspector = form->Inspectors().at(0);
    // The clipboard is reached through a global accessor and may hold entries from an earlier
    // test, which would spoil the count of one row below. The control is then looked up in
    // capitals though it was offered in small letters, so the lookup must ignore case.
    VariableClipboard()->Clear();
    VariableClipboard()->Add("PUMP.SPEED.SETPOINT", "speed", form->FindVariableControl("PLANT.NET(PUMP)"));
    inspector->PasteInto(-1, -1);
    ASSERT_EQ(inspector->Document()->CurrentSheet()->Count(), 1);
    TVTGrid* grid = inspector->Grid();
    grid->Grid()->SetSelection({0, 0, 6, 0});
    grid->PlaceEditors();
    ASSERT_NE(grid->PlacedEditor(), nullptr);
    // Shows that the factory passed in Start chose this editor for the row. The editor must also
    // be bound to the row's own item.
    auto* spin = dynamic_cast<TBASpinEdit*>(grid->PlacedEditor()->Control());
    ASSERT_NE(spin, nullptr);
    EXPECT_EQ(spin->ItemName(), "PUMP.SPEED.SETPOINT");
    // The advise request arrives through the message loop, so it is waited for and not checked at
    // once.
    ASSERT_TRUE(PumpUntil([&] { return setpoint.GetAdviseCount() > 0; })) << "the row's value is advised";
    EXPECT_TRUE(Boxes().empty());
}

TEST_F(MainWindowRig, LockIOAndSaveValuesRunTheirCommandsAfterTheQuestion)
{
    ControlTopic& pump = Offer("plant.net(PUMP)");
    Ready();
    pump.Script("Shutdown", CommandScript{true, {"0"}, false});
    pump.Script("SaveValues", CommandScript{true, {"0"}, false});
    dialogs.Answer(vcl::mrNo);
    Menu("LockIO")->Click();
    EXPECT_TRUE(pump.executed.empty());
    // The first answer accepts the question, the second closes the box that reports the result.
    dialogs.Answer(vcl::mrYes);
    dialogs.Answer(vcl::mrOk);
    Menu("LockIO")->Click();
    EXPECT_EQ(Boxes().back(), "plant.net(PUMP) has it's I\\O locked.");
    dialogs.Answer(vcl::mrYes);
    dialogs.Answer(vcl::mrOk);
    Menu("SaveValues")->Click();
    EXPECT_EQ(Boxes().back(), "Save values is finished");
    // One command for each confirmed click; the LockIO click answered with No adds none.
    EXPECT_EQ(pump.executed.size(), 2u);
    EXPECT_TRUE(form->Enabled());
}

TEST_F(MainWindowRig, ALostServerAsksAboutEveryInspectorThenEnds)
{
    Offer("plant.net(PUMP)");
    Ready();
    // Opening the Explorer already made Inspector1, so this one is Inspector2 and the shutdown has
    // two to ask about.
    form->AddInspector();
    dialogs.Answer(vcl::mrOk); // the lost-communications box
    dialogs.Answer(vcl::mrNo);
    dialogs.Answer(vcl::mrNo);
    // Dropping the server's side is what the client takes for lost communications. The boxes come
    // up while the loop below pumps, so their three answers are queued already.
    dde.reset();
    ASSERT_TRUE(PumpUntil([&] { return Terminated(); }));
    const std::vector<std::string> boxes = Boxes();
    ASSERT_EQ(boxes.size(), 3u);
    EXPECT_EQ(boxes[0], "Communications have been lost and the application will be terminated.");
    EXPECT_EQ(boxes[1], "Do you want to save the changes to Inspector1");
    EXPECT_EQ(boxes[2], "Do you want to save the changes to Inspector2");
    EXPECT_FALSE(form->Visible());
}

} // namespace
