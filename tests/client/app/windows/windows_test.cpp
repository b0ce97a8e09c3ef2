// The client's windows offscreen: the main window's placement, menus and edit state, an
// Inspector's sheets, files and close, and the small dialogs.

#include "client/app/core/inspectordoc.h"
#include "client/app/core/inspectorinitialization.h"
#include "client/app/core/variableclipboard.h"
#include "client/app/core/vtvariablelist.h"
#include "client/app/windows/helpservice.h"
#include "client/app/windows/inspectorform.h"
#include "client/app/windows/mainform.h"
#include "client/app/windows/sheetnameeditor.h"
#include "client/app/windows/sheettabs.h"
#include "client/app/windows/smalldialogs.h"
#include "platform/vcl/dialogs.h"
#include "platform/vcl/registry.h"
#include "platform/vcl/ui/button.h"
#include "platform/vcl/ui/containers.h"
#include "platform/vcl/ui/edit.h"
#include "platform/vcl/ui/menus.h"
#include "platform/vcl/ui/screen.h"
#include "platform/vcl/ui/spinedit.h"
#include "tests/client/app/core/fakevariables.h"
#include "tests/platform/vcl/rig/scripteddialogs.h"
#include "tests/platform/vcl/rig/scriptedfiledialogs.h"
#include "tests/support/qtapplication.h"
#include "tests/support/tempdir.h"

#include <QTest>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

using namespace client;

namespace {

const auto* g_env = testing::AddGlobalTestEnvironment(new testsupport::QtApplication(true));

// Both registry stores in a folder of the test's own.
class RegistryFolder {
public:
    // The folder is a member, so it exists before the body points the two variables into it. A
    // registry opened earlier than this would not be looking there.
    RegistryFolder()
    {
        ::setenv("QB_REGISTRY_USER", m_dir.File("user.reg").c_str(), 1);
        ::setenv("QB_REGISTRY_MACHINE", m_dir.File("machine.reg").c_str(), 1);
    }
    // The variables are removed in the body, before the folder member is destroyed, so they never
    // name a deleted folder.
    ~RegistryFolder()
    {
        ::unsetenv("QB_REGISTRY_USER");
        ::unsetenv("QB_REGISTRY_MACHINE");
    }
    const testsupport::TempDir& Dir() const { return m_dir; }

private:
    testsupport::TempDir m_dir{"qbwindows"};
};

// Creates the key if it is missing. Call it before building the form, which takes its place from
// these values as it is constructed.
void StorePlacement(int left, int width, int top, int state)
{
    vcl::TRegistry registry;
    registry.SetRootKey(win::HKEY_LOCAL_MACHINE);
    ASSERT_TRUE(registry.OpenKey("Software\\Brenmar\\Vistrel", true));
    registry.WriteInteger("Left", left);
    registry.WriteInteger("Width", width);
    registry.WriteInteger("Top", top);
    registry.WriteInteger("WindowState", state);
}

// Opens the key without creating it, so a missing key shows up as a failure. EXPECT is used
// because gtest's ASSERT macros work only in functions that return void.
int StoredInteger(const std::string& name)
{
    vcl::TRegistry registry;
    registry.SetRootKey(win::HKEY_LOCAL_MACHINE);
    EXPECT_TRUE(registry.OpenKey("Software\\Brenmar\\Vistrel", false));
    return registry.ReadInteger(name);
}

// Notes each request as file and topic joined by a bar, then reports failure, so that the caller
// has to take its error path.
class NoHelp : public THelpService {
public:
    bool ShowTopic(const std::string& file, const std::string& topic) override
    {
        asked.push_back(file + "|" + topic);
        return false;
    }
    std::vector<std::string> asked;
};

TEST(Placement, AFirstRunCentresTheStripOnWideScreensAndFillsNarrowOnes)
{
    struct Case {
        int width;
        TPlacement expected;
    };
    // Each place is left, top, width. A screen of 1024 leaves 1024 - 790 = 234 spare, half of
    // which is 117 on the left; a screen of 800 leaves 10, giving 5. At 790 the strip fits
    // exactly, and at 640 it shrinks to the screen's width. The top is 144 in each case.
    const Case cases[] = {
        {1024, {117, 144, 790}},
        {800, {5, 144, 790}},
        {790, {0, 144, 790}},
        {640, {0, 144, 640}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(DefaultPlacement(c.width, 768), c.expected) << c.width;
    }
}

TEST(Placement, AStoredPlaceOffEveryScreenIsPulledBack)
{
    struct Case {
        const char* name;
        TPlacement stored;
        TPlacement expected;
    };
    // Values are pulled in just far enough to fit 1024 by 768. A left of 1900 becomes 1024 - 790 =
    // 234, and a top of 3000 becomes 768 - 80 = 688, 80 being the strip's height. A width of 4000
    // is cut to 1024, which leaves 0 as the only possible left.
    const Case cases[] = {
        {"on the screen", {100, 50, 600}, {100, 50, 600}},
        {"right of a removed monitor", {1900, 50, 790}, {234, 50, 790}},
        {"above the screen", {10, -400, 790}, {10, 0, 790}},
        {"below the screen", {10, 3000, 790}, {10, 688, 790}},
        {"wider than the screen", {-50, 10, 4000}, {0, 10, 1024}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(OnScreen(c.stored, 1024, 768), c.expected) << c.name;
    }
}

TEST(SmallPieces, TheHelpFileReplacesTheProgramsExtensionOrAddsOne)
{
    EXPECT_EQ(HelpFileFor("/opt/vistrel/vistrel"), "/opt/vistrel/vistrel.chm");
    EXPECT_EQ(HelpFileFor("/opt/v.exe"), "/opt/v.chm");
    // The dot here belongs to a folder, so it must not be taken for the start of an extension.
    EXPECT_EQ(HelpFileFor("/opt/app.d/vistrel"), "/opt/app.d/vistrel.chm");
    EXPECT_EQ(VersionText({3, 2, 1, 45}), "Version: 3.2.1 Build: 45");
    // The result is optional, hence the check before it is dereferenced. The text expected below
    // has to change together with the program's own version.
    const std::optional<TVersion> own = ProgramVersion();
    ASSERT_TRUE(own.has_value());
    EXPECT_EQ(VersionText(*own), "Version: 1.0.0 Build: 1");
}

// Members are built in this order: the registry variables must point to the test's folder before
// the settings or a form are made, and they stay set until both are gone.
class MainWindowTest : public testing::Test {
protected:
    RegistryFolder registry;
    vcltest::ScriptedDialogs boxes;
    TInspectorInitialization settings;
    NoHelp help;
};

TEST_F(MainWindowTest, StartsDisabledWithItsStripAtTheDefaultPlace)
{
    TMainForm form(&help, "/opt/vistrel.chm", {});
    // The expected place is worked out from the actual screen, whose size the test doesn't fix.
    // The registry folder is new, so no stored place can interfere.
    const TPlacement expected = OnScreen(DefaultPlacement(vcl::Screen().Width(), vcl::Screen().Height()),
                                         vcl::Screen().Width(), vcl::Screen().Height());
    EXPECT_EQ(form.Left(), expected.Left);
    EXPECT_EQ(form.Width(), expected.Width);
    EXPECT_EQ(form.Top(), expected.Top);
    EXPECT_EQ(form.Height(), 80);
    EXPECT_FALSE(form.Enabled());
    EXPECT_EQ(form.Caption(), "Vistrel");
    vcl::TMenuItem* root = form.MainMenu1()->Items();
    ASSERT_EQ(root->Count(), 7);
    for (int i = 0; i < root->Count(); ++i) {
        EXPECT_FALSE(root->Items(i)->Enabled()) << root->Items(i)->Caption();
    }
    auto caption = [&](const char* name) { return static_cast<vcl::TMenuItem*>(form.Find(name))->Caption(); };
    EXPECT_EQ(caption("Cut1"), "Cu&t      Ctrl-X");
    EXPECT_EQ(caption("Copy1"), "&Copy    Ctrl-C");
    EXPECT_EQ(caption("Paste1"), "&Paste   Ctrl-V");
    EXPECT_EQ(caption("LockIO"), "Lock I/O");
    EXPECT_EQ(caption("NewQuickInspector"), "New &Quick Inspector");
    // An item keeps its own state under a disabled top menu: opening is allowed from the start,
    // while saving has to wait for an Inspector.
    EXPECT_TRUE(static_cast<vcl::TMenuItem*>(form.Find("OpenInspector"))->Enabled());
    EXPECT_FALSE(static_cast<vcl::TMenuItem*>(form.Find("SaveInspector"))->Enabled());
    EXPECT_EQ(static_cast<vcl::TControl*>(form.Find("QuickInspectorBtn"))->Hint(), "New Quick Inspector");
}

TEST_F(MainWindowTest, AStoredMaximizedStateComesBackAndClosingMaximizedStoresOnlyTheState)
{
    // State 1 stands for maximized, as the check on the new form shows.
    StorePlacement(30, 700, 40, 1);
    {
        TMainForm form(&help, "", {});
        EXPECT_EQ(form.WindowState(), vcl::TWindowState::wsMaximized);
        // Saved while maximized, the form must leave left, width and top as stored. Writing its
        // current bounds would lose the place it should return to when restored.
        form.SaveWindowPlacement();
    }
    EXPECT_EQ(StoredInteger("WindowState"), 1);
    EXPECT_EQ(StoredInteger("Left"), 30);
    EXPECT_EQ(StoredInteger("Width"), 700);
    EXPECT_EQ(StoredInteger("Top"), 40);

    StorePlacement(30, 700, 40, 7); // another state reads as normal
    TMainForm form(&help, "", {});
    EXPECT_EQ(form.WindowState(), vcl::TWindowState::wsNormal);
    EXPECT_EQ(form.Left(), 30);
    EXPECT_EQ(form.Width(), 700);
}

TEST_F(MainWindowTest, HelpThatCannotBeShownSaysSo)
{
    TMainForm form(&help, "/opt/vistrel.chm", {});
    // NoHelp returns false, which makes the form raise its error box, and that box needs an
    // answer.
    boxes.Answer(vcl::mrOk);
    static_cast<vcl::TMenuItem*>(form.Find("HelpTopics1"))->Click();
    EXPECT_EQ(help.asked, std::vector<std::string>{"/opt/vistrel.chm|VTHelp.htm"});
    ASSERT_EQ(boxes.log.size(), 1u);
    EXPECT_EQ(boxes.log[0].text, "Error while trying to access help file.");
}

TEST_F(MainWindowTest, TheEditMenuAndButtonsFollowTheActiveWindowAndTheClipboard)
{
    TMainForm form(&help, "", {});
    clienttest::FakeControl control("PUMP");
    TInspectorForm* inspector = form.AddInspector();
    // Called by hand, so the test does not depend on the platform activating a window offscreen.
    form.ActiveFormChanged(inspector);
    // Menu items and buttons are reached by name through the same lookup but have no common cast
    // here. The menu item is tried first, and anything else is taken to be a control, so the name
    // must exist and be one of the two.
    auto enabled = [&](const char* name) {
        vcl::TComponent* c = form.Find(name);
        if (auto* item = dynamic_cast<vcl::TMenuItem*>(c))
            return item->Enabled();
        return static_cast<vcl::TControl*>(c)->Enabled();
    };
    // An empty sheet offers only paste, and paste needs a filled clipboard.
    static_cast<vcl::TMenuItem*>(form.Find("Edit1"))->Click();
    EXPECT_FALSE(enabled("Cut1"));
    EXPECT_FALSE(enabled("Copy1"));
    EXPECT_FALSE(enabled("Paste1"));
    EXPECT_FALSE(enabled("PasteBtn"));
    VariableClipboard()->Add("A.B.C", "", &control);
    // The change event is raised by hand with the clipboard as sender. The paste button follows
    // this event, without the Edit menu being opened.
    VariableClipboard()->OnChange(VariableClipboard());
    EXPECT_TRUE(enabled("PasteBtn"));
    // The menu's items are looked at only after the menu is clicked open, so each change is
    // followed by another click before its checks.
    static_cast<vcl::TMenuItem*>(form.Find("Edit1"))->Click();
    EXPECT_TRUE(enabled("Paste1"));
    form.Find("Paste1");
    static_cast<vcl::TMenuItem*>(form.Find("Paste1"))->Click();
    EXPECT_EQ(inspector->Document()->CurrentSheet()->Count(), 1);
    static_cast<vcl::TMenuItem*>(form.Find("Edit1"))->Click();
    EXPECT_TRUE(enabled("Cut1"));
    EXPECT_TRUE(enabled("Copy1"));
    EXPECT_TRUE(enabled("AddSheetBtn"));

    // Closing the active Inspector leaves no way to reach it.
    inspector->SetModified(false);
    boxes.during = [](const vcl::DialogRequest& r) { ADD_FAILURE() << "box: " << r.text; };
    inspector->Close();
    EXPECT_EQ(form.ActiveChild(), nullptr);
    EXPECT_EQ(form.CurrentInspector(), nullptr);
    EXPECT_FALSE(enabled("AddSheetBtn"));
    EXPECT_FALSE(enabled("CutBtn"));
    static_cast<vcl::TMenuItem*>(form.Find("Cut1"))->Click(); // nothing to reach, no crash
    EXPECT_TRUE(form.Inspectors().empty());
    // Delivers whatever the close left in the event queue while the form still exists.
    QCoreApplication::sendPostedEvents();
}

TEST_F(MainWindowTest, InspectorsAreNamedByACounterAndPlacedOneBelowTheOther)
{
    StorePlacement(0, 400, 0, 0); // room on any screen for the second one's offset
    TMainForm form(&help, "", {});
    TInspectorForm* first = form.AddInspector();
    TInspectorForm* second = form.AddInspector();
    TInspectorForm* third = form.AddInspector();
    EXPECT_EQ(first->Caption(), "Inspector1");
    EXPECT_EQ(third->Caption(), "Inspector3");
    // Each new Inspector is shifted 20 pixels right and 20 down from the one before.
    EXPECT_EQ(second->Left(), first->Left() + 20);
    EXPECT_EQ(second->Top(), first->Top() + 20);
    EXPECT_EQ(first->Height(), 360);
    third->Close();
    // The counter doesn't go back when an Inspector closes: with Inspector3 gone and two left, the
    // next one is still number 4.
    EXPECT_EQ(form.AddInspector()->Caption(), "Inspector4");

    // Load Application with two Inspectors asks once; Cancel keeps both.
    boxes.Answer(vcl::mrCancel);
    EXPECT_FALSE(form.CloseAllInspectors("close?"));
    EXPECT_EQ(boxes.log.size(), 1u);
    EXPECT_EQ(form.Inspectors().size(), 3u);

    // The Window menu lists every Inspector as it opens.
    auto* window = static_cast<vcl::TMenuItem*>(form.Find("Window1"));
    window->Click();
    // Two fixed entries come first, so the Inspectors start at index 2. Inspector3 is closed,
    // which puts Inspector4 at index 4.
    ASSERT_EQ(window->Count(), 2 + 3);
    EXPECT_EQ(window->Items(2)->Caption(), "Inspector1");
    EXPECT_EQ(window->Items(4)->Caption(), "Inspector4");
    QCoreApplication::sendPostedEvents();
}

// Stands in for the main window and records each call in order, so a test can check what the
// Inspector told its host.
class FakeHost : public TInspectorHost {
public:
    void EnableInterface(bool enable) override { switches.push_back(enable); }
    // Compares without regard to case, so "pump" finds PUMP. The sizes are compared first because
    // std::equal is given no end for the second range and would read past a shorter name. An
    // unknown name gives null.
    TVariableControl* FindVariableControl(const std::string& identifier) override
    {
        for (auto* c : controls)
            if (c->TopicName().size() == identifier.size() &&
                std::equal(identifier.begin(), identifier.end(), c->TopicName().begin(),
                           [](char a, char b) { return std::toupper(a) == std::toupper(b); }))
                return c;
        return nullptr;
    }
    void InspectorClosed(TInspectorForm* inspector) override { closed.push_back(inspector); }
    void UpdateEditButtons(int flags) override { flagsSeen.push_back(flags); }

    std::vector<TVariableControl*> controls;
    std::vector<bool> switches;
    std::vector<TInspectorForm*> closed;
    std::vector<int> flagsSeen;
};

// The form is declared last and so destroyed first, while the host, the control and the clipboard
// it works with still exist.
class InspectorTest : public testing::Test {
protected:
    void SetUp() override
    {
        // Without this entry the lookup would give null for PUMP too, and rows naming it could not
        // be resolved.
        host.controls = {&pump};
        form = std::make_unique<TInspectorForm>(nullptr, TActivationEvent{}, &host, TGridEditorFactory{});
        form->SetOnEditState({&host, &FakeHost::UpdateEditButtons});
    }
    // Reads the names from the tab control, while Sheets reads them from the document. The two
    // lists are kept apart, so tests compare them to prove that they stay in step.
    std::vector<std::string> Tabs() const
    {
        std::vector<std::string> names;
        for (int i = 0; i < form->Tabs()->TabCount(); ++i)
            names.push_back(form->Tabs()->Tab(i));
        return names;
    }
    std::vector<std::string> Sheets() const
    {
        std::vector<std::string> names;
        for (int i = 0; i < form->Document()->SheetCount(); ++i)
            names.push_back(form->Document()->Sheet(i)->Name());
        return names;
    }

    RegistryFolder registry;
    vcltest::ScriptedDialogs boxes;
    TInspectorInitialization settings;
    TVariableClipboard clipboard;
    clienttest::FakeControl pump{"PUMP"};
    FakeHost host;
    std::unique_ptr<TInspectorForm> form;
};

TEST_F(InspectorTest, SheetsAreNumberedAndTheOnlyOneIsEmptiedInsteadOfRemoved)
{
    EXPECT_EQ(Tabs(), std::vector<std::string>{"Sheet1"});
    EXPECT_FALSE(form->Document()->IsModified());
    form->AddSheet();
    form->AddSheet();
    form->AddSheet();
    EXPECT_EQ(Tabs(), (std::vector<std::string>{"Sheet1", "Sheet2", "Sheet3", "Sheet4"}));
    // Index 2 is Sheet3. Once it is removed the next sheet is Sheet5, because numbers given out
    // are not used again while other sheets remain.
    form->SelectSheet(2);
    form->RemoveSheet();
    form->AddSheet();
    EXPECT_EQ(Tabs(), (std::vector<std::string>{"Sheet1", "Sheet2", "Sheet4", "Sheet5"}));
    EXPECT_EQ(Sheets(), Tabs());
    // The loop stops at one tab, because removing the last sheet would not lower the count any
    // further.
    while (form->Tabs()->TabCount() > 1)
        form->RemoveSheet();
    // The last sheet gets a row first, so that the removal has something to empty. The sheet
    // stays, loses its row and is named Sheet1 again.
    clipboard.Add("A.B.C", "", &pump);
    form->PasteInto(-1, -1);
    form->RemoveSheet();
    EXPECT_EQ(Tabs(), std::vector<std::string>{"Sheet1"});
    EXPECT_EQ(Sheets(), Tabs());
    EXPECT_EQ(form->Document()->CurrentSheet()->Count(), 0);
    // Emptying the last sheet also starts the numbering over, so this is Sheet2 and not Sheet6.
    form->AddSheet();
    EXPECT_EQ(Tabs().back(), "Sheet2");
    // The new sheet is empty, so there is nothing to cut or copy, but the clipboard still holds
    // A.B.C and paste stays on offer.
    EXPECT_EQ(host.flagsSeen.back(), kEditPaste);
}

TEST_F(InspectorTest, MovingATabMovesItsSheet)
{
    form->AddNamedSheet("B");
    form->AddNamedSheet("C");
    // Moves C from the end to the front. C was added last and is the current sheet, so the
    // selected tab goes with it to index 0.
    form->MoveSheet(2, 0);
    EXPECT_EQ(Tabs(), (std::vector<std::string>{"C", "Sheet1", "B"}));
    EXPECT_EQ(form->Tabs()->TabIndex(), 0);
    // The target is counted before the sheet is taken out: in C, Sheet1, B, position 2 is just
    // before B. Once C has left the front it therefore lands at index 1, not 2, and the selection
    // follows it there.
    form->MoveSheet(0, 2);
    EXPECT_EQ(Tabs(), (std::vector<std::string>{"Sheet1", "C", "B"}));
    EXPECT_EQ(form->Tabs()->TabIndex(), 1);
    EXPECT_EQ(Sheets(), Tabs());
}

TEST_F(InspectorTest, AResizedInspectorAsksToSaveWhenItClosesAndThenHoldsNothing)
{
    // A new size counts as a change to the document, which is why the close asks about saving with
    // no row added.
    form->SetBounds(form->Left(), form->Top(), 600, 400);
    EXPECT_TRUE(form->Document()->IsModified());
    boxes.Answer(vcl::mrNo);
    form->Close();
    ASSERT_EQ(boxes.log.size(), 1u);
    EXPECT_EQ(boxes.log[0].text, "Do you want to save the changes to Inspector");
    // The test owns the form, so the object outlives its close, but its document and grid are
    // gone. Code that keeps a pointer to a closed Inspector must expect null from both.
    EXPECT_TRUE(form->IsClosed());
    EXPECT_EQ(form->Document(), nullptr);
    EXPECT_EQ(form->Grid(), nullptr);
    EXPECT_EQ(host.closed, std::vector<TInspectorForm*>{form.get()});
}

TEST_F(InspectorTest, OpeningAFileNamesEachMissingControlOnce)
{
    testsupport::TempDir dir("qbinspector");
    // The checks below show that the first number is the top and the second the width. Each sheet
    // is a name followed by tab-separated rows of control, variable and description, with a blank
    // line between sheets. The description may be empty, as in the FAN rows.
    dir.Write("plant.vti", "Window Settings\r\n10\r\n500\r\n20\r\n300\r\n0\r\n\r\nFirst\r\n"
                           "pump\tA.B.C\tone\r\nFAN\tX.Y\t\r\nFAN\tX.Z\t\r\n\r\nSecond\r\nPUMP\tD\ttwo\r\n");
    // One answer is enough for two FAN rows, since a missing control is named once and not once
    // per row.
    boxes.Answer(vcl::mrOk);
    ASSERT_TRUE(form->Open(dir.File("plant.vti")));
    ASSERT_EQ(boxes.log.size(), 1u);
    EXPECT_EQ(boxes.log[0].text, "FAN control does not exist.");
    EXPECT_EQ(Tabs(), (std::vector<std::string>{"First", "Second"}));
    // Both FAN rows are left out, and the row for "pump" stays because the host's lookup ignores
    // case.
    EXPECT_EQ(form->Document()->Sheet(0)->Count(), 1);
    EXPECT_EQ(form->Document()->Sheet(1)->Count(), 1);
    EXPECT_EQ(form->Caption(), "plant.vti");
    EXPECT_EQ(form->Width(), 500);
    EXPECT_EQ(form->Top(), 10);
    // Opening sets the bounds and adds rows, yet unlike a resize it must not mark the document as
    // changed.
    EXPECT_FALSE(form->Document()->IsModified());
    EXPECT_EQ(form->Tabs()->TabIndex(), 0);
}

TEST_F(InspectorTest, SaveAsAsksThroughTheFileDialogAndWritesTheFileItNames)
{
    testsupport::TempDir dir("qbinspectorsave");
    vcltest::ScriptedFileDialogs files;
    // The name has no extension on purpose: the default one must be added, both to the file
    // written and to the caption.
    files.Answer(dir.File("plant"));
    form->SaveAs();
    ASSERT_EQ(files.log.size(), 1u);
    EXPECT_TRUE(files.log[0].save);
    EXPECT_EQ(files.log[0].filter, kInspectorFilter);
    EXPECT_EQ(files.log[0].defaultExt, "vti");
    // The options are a set of bits, so only the overwrite prompt is tested and others may be set
    // beside it.
    EXPECT_NE(files.log[0].options & vcl::ofOverwritePrompt, 0u);
    EXPECT_EQ(form->Caption(), "plant.vti");
    EXPECT_TRUE(std::filesystem::exists(dir.File("plant.vti")));
    EXPECT_FALSE(form->Document()->IsModified());

    files.Cancel();
    form->SaveAs();
    EXPECT_EQ(form->Caption(), "plant.vti") << "a cancelled dialog changes nothing";
}

TEST(SmallDialogs, TheSheetNameNeedsTextAndDecimalPlacesStayWithinRange)
{
    // Comes before the settings, so that storing the decimal places writes to the test's own
    // folder.
    RegistryFolder registry;
    TInspectorInitialization settings;
    TSheetNameEditor editor(nullptr);
    EXPECT_FALSE(editor.OKBtn()->Enabled());
    editor.NameEditor()->SetText("Pumps");
    EXPECT_TRUE(editor.OKBtn()->Enabled());
    editor.NameEditor()->SetText("");
    EXPECT_FALSE(editor.OKBtn()->Enabled());

    settings.StoreDecimalPlaces(4);
    TDecimalPlacesForm places(nullptr);
    EXPECT_EQ(places.DecimalSpinEdit()->Value(), 4);
    // The spin edit enforces the range itself: 40 is cut to 15 as it is set, before OK is pressed.
    places.DecimalSpinEdit()->SetValue(40);
    EXPECT_EQ(places.DecimalSpinEdit()->Value(), 15);
    // OK is what writes the value to the settings, and it also ends the dialog with mrOk.
    places.OkBtn()->Click();
    EXPECT_EQ(settings.DecimalPlaces(), 15);
    EXPECT_EQ(places.ModalResult(), vcl::mrOk);

    // The version is passed in, so the caption can be checked without regard to the program's own
    // version.
    TAboutBox about(nullptr, TVersion{3, 2, 1, 45});
    EXPECT_EQ(about.Caption(), "About Vistrel");
    EXPECT_EQ(about.Version()->Caption(), "Version: 3.2.1 Build: 45");
    EXPECT_EQ(about.OKButton()->Caption(), "&Close");
}

} // namespace
