// The window-free application framework: settings, recent files, command routing, documents and
// their template, the application's file commands, shell commands and modal loops.

#include "platform/afx/commandids.h"
#include "platform/afx/countingmsgboxpresenter.h"
#include "platform/afx/docframe.h"
#include "platform/afx/filedialogservice.h"
#include "platform/afx/modalloop.h"
#include "platform/afx/msgboxstyle.h"
#include "platform/afx/winapp.h"
#include "platform/win/message.h"
#include "platform/win/process.h"
#include "platform/win/registry.h"
#include "platform/win/sync.h"
#include "platform/win/tick.h"
#include "platform/win/window.h"
#include "tests/support/scriptedboxes.h"
#include "tests/support/tempdir.h"
#include "tests/support/testdocument.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

using namespace afx;
using ::testing::ElementsAre;
using testsupport::Log;
using testsupport::TestDocument;
using testsupport::TestView;

namespace {

namespace fs = std::filesystem;

// A scratch folder holding the user's registry file and the documents.
class Scratch {
public:
    // Points the per-user settings store at a file in the scratch folder. The members are already
    // built when this body runs, so m_dir is ready to use.
    Scratch() { ::setenv("QB_REGISTRY_USER", (m_dir + "/user.reg").c_str(), 1); }
    ~Scratch() { ::unsetenv("QB_REGISTRY_USER"); }
    std::string Path(const std::string& name) const { return m_dir + "/" + name; }
    // The stream is a temporary, so the file is flushed and closed before the call returns.
    void Write(const std::string& name, const std::string& text) const { std::ofstream(Path(name)) << text; }

private:
    // Must stay declared before m_dir, whose initializer reads it; members are initialized in
    // declaration order.
    testsupport::TempDir m_temp{"qbafx"};
    std::string m_dir = m_temp.Path();
};

// Runs a script through the shell and returns its exit code. A process that cannot be started
// gives 999, which no shell exit code can equal since those end at 255.
win::DWORD RunShell(const std::string& script)
{
    win::PROCESS_INFORMATION pi;
    if (!win::CreateProcess("/bin/sh", {"-c", script}, "", &pi))
        return 999;
    // Waiting first makes the exit code final and lets callers read files the script has written.
    win::WaitForSingleObject(pi.hProcess, win::INFINITE);
    win::DWORD code = 0;
    win::GetExitCodeProcess(pi.hProcess, &code);
    win::CloseHandle(pi.hProcess);
    return code;
}

} // namespace

// ---- profile settings -------------------------------------------------------------------------

TEST(ProfileSettings, DefaultsBrokenLinesAndTextsForNumbers)
{
    // Comes before the reads so that they go to the scratch folder, where no settings file has
    // been written yet.
    Scratch scratch;
    CProfileStore profile("Brenmar", "Quorbus Server");
    EXPECT_EQ(profile.KeyPath(), "Software\\Brenmar\\Quorbus Server");
    // No file at all.
    EXPECT_EQ(profile.GetProfileInt("Default Settings", "ClockPeriod", 50), 50);
    EXPECT_EQ(profile.GetProfileString("Default Settings", "Name", "none"), "none");

    // Mixes good entries with damaged ones. 0x12c is 300, and fffffffb read as a signed 32-bit
    // number is -5; text where a number is wanted, bad digits and missing digits must fall back to
    // the default.
    scratch.Write("user.reg", "[Software\\Brenmar\\Quorbus Server\\Default Settings]\n"
                              "\"UpdatePeriod\"=dword:0000012c\n"
                              "\"MaxComPortNumber\"=dword:fffffffb\n"
                              "\"ClockPeriod\"=\"fast\"\n"
                              "\"TimeOut\"=dword:zz\n"
                              "\"Retries\"=dword:\n"
                              "garbage line\n"
                              "\"Name\"=dword:00000001\n"
                              "\"Title\"=\"Plant\"\n");
    struct Case {
        const char* entry;
        int expected;
    } cases[] = {{"UpdatePeriod", 300}, {"MaxComPortNumber", -5}, {"ClockPeriod", 50},
                 {"TimeOut", 1500},     {"Retries", 1},           {"Missing", 7}};
    // Runs parallel to cases. The two readable entries get defaults that differ from the stored
    // values, 200 against 300 and 20 against -5, so a wrong fallback would show.
    const int defaults[] = {200, 20, 50, 1500, 1, 7};
    for (std::size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(profile.GetProfileInt("Default Settings", cases[i].entry, defaults[i]), cases[i].expected)
            << cases[i].entry;
    // The mismatch works the other way too: a stored number asked for as text gives the default.
    EXPECT_EQ(profile.GetProfileString("Default Settings", "Name", "dflt"), "dflt");
    // Section and entry names match without regard to case, and Title is still found although a
    // garbage line stands before it.
    EXPECT_EQ(profile.GetProfileString("default settings", "title"), "Plant");
}

TEST(ProfileSettings, AnotherProcessReadsWhatWasWrittenAndTheReverse)
{
    Scratch scratch;
    CProfileStore profile("Brenmar", "Quorbus Server");
    EXPECT_TRUE(profile.WriteProfileInt("Default Settings", "Mode", 1));
    EXPECT_TRUE(profile.WriteProfileInt("Default Settings", "BaudRate", -3));
    EXPECT_TRUE(profile.WriteProfileString("Other", "Text", "a \"b\"\nc"));
    // The build supplies this command; it plays the other process that shares the settings file.
    const std::string qbreg = QB_TEST_QBREG;
    const std::string key = "'HKCU\\Software\\Brenmar\\Quorbus Server\\Default Settings'";
    const std::string out = scratch.Path("out");
    EXPECT_EQ(RunShell(qbreg + " get " + key + " Mode > " + out), 0u);
    // Appends to the output of the first run, so the stream below reads the two values one after
    // the other.
    EXPECT_EQ(RunShell(qbreg + " get " + key + " BaudRate >> " + out), 0u);
    std::ifstream in(out);
    std::string first, second;
    in >> first >> second;
    EXPECT_EQ(first, "1");
    // The tool prints the stored 32 bits as unsigned: 4294967296 - 3 = 4294967293.
    EXPECT_EQ(second, "4294967293");

    EXPECT_EQ(RunShell(qbreg + " set --dword " + key + " UpdatePeriod 150"), 0u);
    // The profile object existed before the other process wrote, so it has to see the new value.
    // The entries written earlier, with their sign, quotes and line break, must survive that
    // rewrite.
    EXPECT_EQ(profile.GetProfileInt("Default Settings", "UpdatePeriod", 200), 150);
    EXPECT_EQ(profile.GetProfileInt("Default Settings", "BaudRate", 3), -3);
    EXPECT_EQ(profile.GetProfileString("Other", "Text"), "a \"b\"\nc");
}

// ---- recent files -----------------------------------------------------------------------------

TEST(RecentFiles, NewestFirstFourAtMostEachOnceAndKeptForTheNextRun)
{
    Scratch scratch;
    // Each step gives a path to add and the whole list expected afterwards. Adding /e to a full
    // list pushes out /b, the oldest; adding /c again moves it to the front without a duplicate;
    // an empty path changes nothing.
    struct Step {
        const char* add;
        std::vector<std::string> after;
    } steps[] = {
        {"/a", {"/a"}},
        {"/b", {"/b", "/a"}},
        {"/a", {"/a", "/b"}},
        {"/c", {"/c", "/a", "/b"}},
        {"/d", {"/d", "/c", "/a", "/b"}},
        {"/e", {"/e", "/d", "/c", "/a"}},
        {"/c", {"/c", "/e", "/d", "/a"}},
        {"", {"/c", "/e", "/d", "/a"}},
    };
    {
        CWinApp app("Quorbus Server");
        app.SetRegistryKey("Brenmar");
        app.LoadStdProfileSettings(4);
        for (const auto& s : steps) {
            app.AddToRecentFileList(s.add);
            EXPECT_EQ(app.GetRecentFileList()->Paths(), s.after) << "after adding " << s.add;
        }
        // The menu text is the one-based number, marked as the access key, followed by the file
        // name without its folder.
        EXPECT_EQ(app.GetRecentFileList()->GetDisplayName(0), "&1 c");
    }
    // The first application object is gone by now, so the list can come only from the stored
    // settings, under the same company and application names.
    CWinApp next("Quorbus Server");
    next.SetRegistryKey("Brenmar");
    next.LoadStdProfileSettings(4);
    EXPECT_THAT(next.GetRecentFileList()->Paths(), ElementsAre("/c", "/e", "/d", "/a"));
    // Stored entry names count from one, so File2 is the second path.
    EXPECT_EQ(next.GetProfileString("Recent File List", "File2"), "/e");
}

// ---- command routing ----------------------------------------------------------------------------

namespace {

// A command target that records in a log shared with the other targets which of them handled what.
// It holds the log by reference, so the log must outlive it.
struct Target : CCmdTarget {
    Target(std::string name, std::vector<std::string>& log) : m_name(std::move(name)), m_log(log) {}
    void Handles(std::uint32_t id)
    {
        // The handler keeps a pointer to this object, so a Target must not be copied or moved
        // after registering; the copy's handler would still point to the original.
        OnCommand(id, [this, id] { m_log.push_back(m_name + " " + std::to_string(id)); });
    }
    void Updates(std::uint32_t id, bool enable)
    {
        OnUpdateCommand(id, [this, enable](CCmdUI& ui) {
            ui.Enable(enable);
            // Sets a check mark as well, so a test can tell that the update handler ran and the
            // state did not come from a default.
            ui.SetCheck(1);
            m_log.push_back(m_name + " updates");
        });
    }
    std::string m_name;
    std::vector<std::string>& m_log;
};

// Gives its own target the first chance at a command and falls back to CView, whose routing goes
// on to the attached document.
struct RoutedView : CView {
    RoutedView(std::vector<std::string>& log) : target("view", log) {}
    bool OnCmdMsg(std::uint32_t id, int code, CCmdUI* ui) override
    {
        return target.OnCmdMsg(id, code, ui) || CView::OnCmdMsg(id, code, ui);
    }
    Target target;
};

struct RoutedDoc : CDocument {
    RoutedDoc(std::vector<std::string>& log) : target("document", log) {}
    bool OnCmdMsg(std::uint32_t id, int code, CCmdUI* ui) override
    {
        return target.OnCmdMsg(id, code, ui) || CDocument::OnCmdMsg(id, code, ui);
    }
    Target target;
};

} // namespace

TEST(CommandRouting, ViewDocumentFrameApplicationInThatOrder)
{
    std::vector<std::string> log;
    auto* doc = new RoutedDoc(log);
    // Keeps the document alive when its last view is removed, so the test can delete it itself at
    // the end.
    doc->m_bAutoDelete = false;
    RoutedView view(log);
    doc->AddView(&view);
    Target frame("frame", log);
    Target app("app", log);

    // Neighbours on the route share an id: view and document both take 1, document and frame 2,
    // frame and application 3. The log then shows which of each pair was asked first.
    view.target.Handles(1);
    doc->target.Handles(1);
    doc->target.Handles(2);
    frame.Handles(2);
    frame.Handles(3);
    app.Handles(3);
    app.Handles(4);
    auto route = [&](std::uint32_t id) {
        // The document is not listed here; commands reach it through the view.
        return RouteCmdMsg({&view, &frame, &app}, id, CCmdTarget::CN_COMMAND, nullptr);
    };
    for (std::uint32_t id : {1u, 2u, 3u, 4u})
        EXPECT_TRUE(route(id));
    EXPECT_FALSE(route(5));
    EXPECT_THAT(log, ElementsAre("view 1", "document 2", "frame 3", "app 4"));

    // Enabling: an update handler anywhere wins; a command handler alone enables; none disables.
    log.clear();
    // Placed at the far end of the route, while the view has a command handler for the same id, to
    // show that the nearer command handler does not decide the state.
    app.Updates(1, false);
    // DoUpdate asks a single target, so this one wraps the whole route behind one OnCmdMsg.
    struct Routed : CCmdTarget {
        std::function<bool(std::uint32_t, int, CCmdUI*)> f;
        bool OnCmdMsg(std::uint32_t id, int code, CCmdUI* ui) override { return f(id, code, ui); }
    } all;
    all.f = [&](std::uint32_t id, int code, CCmdUI* ui) { return RouteCmdMsg({&view, &frame, &app}, id, code, ui); };
    struct Case {
        std::uint32_t id;
        bool enabled;
        // Id 1 takes both values from the update handler, id 4 is enabled by its command handler
        // and stays unchecked, and id 5 has no handler at all.
        int check;
    } cases[] = {{1, false, 1}, {4, true, 0}, {5, false, 0}};
    for (const auto& c : cases) {
        CCmdUI ui(c.id);
        ui.DoUpdate(all);
        EXPECT_EQ(ui.m_enabled, c.enabled) << c.id;
        EXPECT_EQ(ui.m_check, c.check) << c.id;
    }
    EXPECT_THAT(log, ElementsAre("app updates")); // no command ran while updating
    // The view lives on the stack and outlasts the document, so it is detached before the delete.
    doc->RemoveView(&view);
    delete doc;
}

// ---- documents, template and the application's file commands ----------------------------------

namespace {

// Gives each test an application with one document template, a private settings store, and
// scripted answers in place of message boxes and file dialogs.
class Framework : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The log and the failure switches are static and shared by the tests in this process, so
        // leftovers from an earlier test must be cleared.
        Log().clear();
        TestDocument::failNew = false;
        TestDocument::userCancelsLoad = false;
        m_app.SetRegistryKey("Brenmar");
        m_app.LoadStdProfileSettings(4);
        m_app.AddDocTemplate(testsupport::MakeTestTemplate());
    }
    // Runs before the members are destroyed, so documents close while the scripted boxes and
    // dialogs still exist.
    void TearDown() override { m_app.CloseAllDocuments(); }

    CDocTemplate& Template() { return *m_app.GetDocTemplates().front(); }
    std::size_t OpenCount() { return Template().GetDocuments().size(); }
    TestDocument* Doc(std::size_t i = 0) { return static_cast<TestDocument*>(Template().GetDocuments().at(i)); }
    // Makes a real file by saving and closing a document, then clears the log so the test sees its
    // own entries alone. Two effects remain: one document number is used up and the path enters
    // the recent-file list.
    std::string Saved(const std::string& name, const std::string& text)
    {
        // An empty path asks the template for a new document instead of opening a file.
        auto* doc = static_cast<TestDocument*>(Template().OpenDocumentFile({}));
        doc->text = text;
        EXPECT_TRUE(doc->DoSave(m_scratch.Path(name)));
        doc->OnCloseDocument();
        Log().clear();
        return m_scratch.Path(name);
    }

    // Declared before m_app so that the settings store is redirected before the application is
    // built and stays so until it is destroyed.
    Scratch m_scratch;
    CWinApp m_app{"Quorbus Server"};
    testsupport::ScriptedBoxes m_boxes;
    ScriptedFileDialogs m_dialogs;
};

} // namespace

TEST_F(Framework, TheDocumentStringHasSevenFields)
{
    // The template string is split at line breaks into these fields in order; the first is empty
    // here. A string that ends early, like shortOne below, gives empty text for the fields it
    // lacks.
    const std::pair<CDocTemplate::DocStringIndex, const char*> fields[] = {
        {CDocTemplate::windowTitle, ""},
        {CDocTemplate::docName, "Test"},
        {CDocTemplate::fileNewName, "Test"},
        {CDocTemplate::filterName, "Test Files (*.tst)"},
        {CDocTemplate::filterExt, ".TST"},
        {CDocTemplate::regFileTypeId, "Quorbus.Test"},
        {CDocTemplate::regFileTypeName, "Test File"}};
    for (const auto& [index, text] : fields)
        EXPECT_EQ(Template().GetDocString(index), text) << index;
    // The three null arguments are enough because no document is made from this template, only its
    // string is read.
    CDocTemplate shortOne(1, "Title\nDoc", nullptr, nullptr, nullptr);
    EXPECT_EQ(shortOne.GetDocString(CDocTemplate::docName), "Doc");
    EXPECT_EQ(shortOne.GetDocString(CDocTemplate::regFileTypeName), "");
}

TEST_F(Framework, NewDocumentsAreNumberedAndStayModified)
{
    EXPECT_TRUE(m_app.ExecuteCommand(ID_FILE_NEW));
    EXPECT_TRUE(m_app.ExecuteCommand(ID_FILE_NEW));
    ASSERT_EQ(OpenCount(), 2u);
    EXPECT_EQ(Doc(0)->GetTitle(), "Test1");
    EXPECT_EQ(Doc(1)->GetTitle(), "Test2");
    EXPECT_TRUE(Doc(0)->IsModified());
    EXPECT_EQ(Doc(0)->GetPathName(), "");
    auto* view = static_cast<TestView*>(Doc(0)->GetViews().at(0));
    EXPECT_THAT(view->hints, ElementsAre(0)); // the initial update
    EXPECT_THAT(Log(), ElementsAre("new Test1", "new Test2"));
}

TEST_F(Framework, AFailedNewOrOpenClosesTheHalfBuiltDocument)
{
    TestDocument::failNew = true;
    EXPECT_EQ(Template().OpenDocumentFile({}), nullptr);
    // The title was assigned before the failure, so it appears in the log; the number is given out
    // again later.
    EXPECT_THAT(Log(), ElementsAre("new Test1", "close Test1", "deleted Test1"));
    TestDocument::failNew = false;

    m_scratch.Write("bad.tst", "not a test file");
    // One path does not exist, the other exists but its content is refused; both must end in the
    // same report and cleanup.
    struct Case {
        std::string path;
    } cases[] = {{m_scratch.Path("missing.tst")}, {m_scratch.Path("bad.tst")}};
    for (const auto& c : cases) {
        Log().clear();
        m_boxes.texts.clear();
        EXPECT_EQ(m_app.OpenDocumentFile(c.path), nullptr);
        // The names after close and deleted are empty because a document being opened gets its
        // title only after the load succeeds.
        EXPECT_THAT(Log(), ElementsAre("open " + c.path, "close ", "deleted "));
        EXPECT_THAT(m_boxes.texts, ElementsAre("Failed to open document " + c.path + "."));
    }
    // A load the user cancelled fails without a report.
    const std::string good = Saved("good.tst", "g");
    m_boxes.texts.clear();
    TestDocument::userCancelsLoad = true;
    EXPECT_EQ(m_app.OpenDocumentFile(good), nullptr);
    TestDocument::userCancelsLoad = false;
    EXPECT_TRUE(m_boxes.texts.empty());
    EXPECT_EQ(OpenCount(), 0u);
    // Saved() put this path in the list. The cancelled load leaves it there, and the two failed
    // paths were never added.
    EXPECT_THAT(m_app.GetRecentFileList()->Paths(), ElementsAre(good));
    // The failures did not use up a number.
    ASSERT_TRUE(m_app.ExecuteCommand(ID_FILE_NEW));
    EXPECT_EQ(Doc()->GetTitle(), "Test2"); // Saved() made Test1
}

TEST_F(Framework, SaveAsSavesUnderTheNewPathBeforeTakingIt)
{
    ASSERT_TRUE(m_app.ExecuteCommand(ID_FILE_NEW));
    TestDocument* doc = Doc();
    doc->text = "first";
    const std::string a = m_scratch.Path("a.tst");
    const std::string b = m_scratch.Path("b.tst");
    // The answer has to be queued first, because the dialog is asked while the command runs.
    m_dialogs.Answer(a);
    EXPECT_TRUE(doc->ExecuteCommand(ID_FILE_SAVE)); // no path yet: asks
    ASSERT_EQ(m_dialogs.requests.size(), 1u);
    EXPECT_FALSE(m_dialogs.requests[0].open);
    // The suggestion is the document title plus the template's extension in lower case.
    EXPECT_EQ(m_dialogs.requests[0].fileName, "Test1.tst");
    EXPECT_EQ(m_dialogs.requests[0].filter, "Test Files (*.tst)");
    EXPECT_EQ(m_dialogs.requests[0].defaultExt, ".tst");
    EXPECT_EQ(doc->GetPathName(), a);
    EXPECT_EQ(doc->GetTitle(), "a.tst");
    EXPECT_FALSE(doc->IsModified());

    doc->SetModifiedFlag();
    EXPECT_TRUE(doc->ExecuteCommand(ID_FILE_SAVE)); // has a path: saves there
    m_dialogs.Answer(b);
    EXPECT_TRUE(doc->ExecuteCommand(ID_FILE_SAVE_AS));
    m_dialogs.Cancel();
    // A true result means the command was handled, not that something was saved; the failing save
    // below returns true as well.
    EXPECT_TRUE(doc->ExecuteCommand(ID_FILE_SAVE_AS)); // cancelled: nothing happens
    m_dialogs.Answer(m_scratch.Path("no/such/folder/c.tst"));
    EXPECT_TRUE(doc->ExecuteCommand(ID_FILE_SAVE_AS)); // cannot be created: reported
    // One request from the first save and three from Save As; the plain save to the existing path
    // asked nothing.
    EXPECT_EQ(m_dialogs.requests.size(), 4u);
    EXPECT_EQ(m_dialogs.requests[1].fileName, a);
    // The text after "over" is the path the document held during the write. It is the old one each
    // time, so a failed write leaves the document on b.
    EXPECT_THAT(Log(), ElementsAre("new Test1", "save " + a + " over ''", "save " + a + " over '" + a + "'",
                                   "save " + b + " over '" + a + "'",
                                   "save " + m_scratch.Path("no/such/folder/c.tst") + " over '" + b + "'"));
    EXPECT_THAT(m_boxes.texts, ElementsAre("Invalid file name: " + m_scratch.Path("no/such/folder/c.tst")));
    EXPECT_EQ(doc->GetPathName(), b);
    EXPECT_THAT(m_app.GetRecentFileList()->Paths(), ElementsAre(b, a));
}

TEST_F(Framework, OpenReadsTheFileAndASecondOpenActivatesIt)
{
    const std::string path = Saved("plant.tst", "boiler");
    m_dialogs.Answer(path);
    EXPECT_TRUE(m_app.ExecuteCommand(ID_FILE_OPEN));
    ASSERT_EQ(OpenCount(), 1u);
    TestDocument* doc = Doc();
    EXPECT_EQ(doc->text, "boiler");
    EXPECT_EQ(doc->GetTitle(), "plant.tst");
    EXPECT_FALSE(doc->IsModified());
    EXPECT_TRUE(m_dialogs.requests.back().open);
    auto* frame = static_cast<CHeadlessDocFrame*>(doc->GetViews().at(0)->GetParentFrame());
    EXPECT_TRUE(frame->m_visible);
    // Opening counts as one activation; the two repeated opens below bring it to 3.
    EXPECT_EQ(frame->m_activations, 1);

    // The same file by another spelling of its path, and from the recent-file list.
    const std::string other = fs::path(path).parent_path().string() + "/./plant.tst";
    // The extra "/./" must not defeat the comparison of paths. The same document comes back, and
    // the log keeps a single open entry because the file is not read again.
    EXPECT_EQ(m_app.OpenDocumentFile(other), doc);
    EXPECT_TRUE(m_app.ExecuteCommand(ID_FILE_MRU_FILE1));
    EXPECT_EQ(OpenCount(), 1u);
    EXPECT_EQ(frame->m_activations, 3);
    EXPECT_THAT(Log(), ElementsAre("open " + path));
}

TEST_F(Framework, RecentFilesOpenAndOnesThatFailLeaveTheList)
{
    const std::string one = Saved("one.tst", "1");
    const std::string two = Saved("two.tst", "2");
    EXPECT_THAT(m_app.GetRecentFileList()->Paths(), ElementsAre(two, one));
    // The list holds two files, so the third menu slot has nothing to open and must be disabled.
    CCmdUI third(ID_FILE_MRU_FILE1 + 2);
    third.DoUpdate(m_app);
    EXPECT_FALSE(third.m_enabled);

    // The second slot is one.tst, the older file. Opening it moves it to the front, which puts
    // two.tst into the second slot for the next step.
    EXPECT_TRUE(m_app.ExecuteCommand(ID_FILE_MRU_FILE1 + 1));
    ASSERT_EQ(OpenCount(), 1u);
    EXPECT_EQ(Doc()->text, "1");
    EXPECT_THAT(m_app.GetRecentFileList()->Paths(), ElementsAre(one, two));

    fs::remove(two);
    // The command is handled, but the file is gone, so the entry is dropped from the list and from
    // the stored settings.
    EXPECT_TRUE(m_app.ExecuteCommand(ID_FILE_MRU_FILE1 + 1));
    EXPECT_THAT(m_app.GetRecentFileList()->Paths(), ElementsAre(one));
    EXPECT_EQ(m_app.GetProfileString("Recent File List", "File2"), "");
}

TEST_F(Framework, CloseAsksForAModifiedDocument)
{
    // Yes saves and closes, No closes without saving, and Cancel keeps the document open. An
    // answer of 0 must be treated like Cancel, so unsaved work is not dropped.
    struct Case {
        const char* name;
        int answer;
        bool closed;
        int saves;
    } cases[] = {{"Yes", IDYES, true, 1},
                 {"No", IDNO, true, 0},
                 {"Cancel", IDCANCEL, false, 0},
                 {"NoBox", 0, false, 0}};
    for (const auto& c : cases) {
        Log().clear();
        m_boxes.texts.clear();
        // Also clears the log, so the saves counted below belong to the close and not to the
        // making of the file.
        const std::string path = Saved(std::string(c.name) + ".tst", "x");
        TestDocument* doc = static_cast<TestDocument*>(m_app.OpenDocumentFile(path));
        ASSERT_NE(doc, nullptr);
        doc->SetModifiedFlag();
        m_boxes.Answer(c.answer);
        // Through the view, as the frame routes it: the handler deletes the document and the view.
        EXPECT_TRUE(RouteCmdMsg({doc->GetViews().at(0), &m_app}, ID_FILE_CLOSE, CCmdTarget::CN_COMMAND, nullptr));
        // The document may be deleted by now, so the checks use the count, the box texts and the
        // log, not the doc pointer.
        EXPECT_EQ(OpenCount(), c.closed ? 0u : 1u) << c.name;
        EXPECT_THAT(m_boxes.texts, ElementsAre("Save changes to " + path + "?")) << c.name;
        // Searching backwards from position 0 can match at the start of the entry alone, which
        // makes this a prefix test.
        EXPECT_EQ(std::count_if(Log().begin(), Log().end(),
                                [](const std::string& l) { return l.rfind("save", 0) == 0; }),
                  c.saves)
            << c.name;
        // Removes the document that Cancel and NoBox leave open, so the next case starts from
        // none.
        m_app.CloseAllDocuments();
    }
}

TEST_F(Framework, ViewsHearUpdatesButTheSender)
{
    ASSERT_TRUE(m_app.ExecuteCommand(ID_FILE_NEW));
    TestDocument* doc = Doc();
    // The second frame brings another view of the same document; its initial update below accounts
    // for the leading 0 in that view's hints.
    CDocFrame* second = Template().CreateNewFrame(doc);
    ASSERT_NE(second, nullptr);
    second->InitialUpdateFrame(doc, true);
    auto* a = static_cast<TestView*>(doc->GetViews().at(0));
    auto* b = static_cast<TestView*>(doc->GetViews().at(1));
    // The sender is skipped, so hint 4 reaches b alone; with a null sender nobody is skipped and
    // both get 5.
    doc->UpdateAllViews(a, 4);
    doc->UpdateAllViews(nullptr, 5);
    EXPECT_THAT(a->hints, ElementsAre(0, 5));
    EXPECT_THAT(b->hints, ElementsAre(0, 4, 5));
    // One frame going leaves the document open; the last one closes it.
    second->DestroyFrame();
    EXPECT_EQ(OpenCount(), 1u);
    // The second frame's view has left the document, so index 0 is the first view again. The
    // document deletes itself here and doc must not be used afterwards.
    doc->GetViews().at(0)->GetParentFrame()->DestroyFrame();
    EXPECT_EQ(OpenCount(), 0u);
    EXPECT_THAT(Log(), ElementsAre("new Test1", "close Test1", "deleted Test1"));
}

// ---- shell commands and modal loops ----------------------------------------------------------

TEST_F(Framework, ShellOpenCommandsAreParsedAndRunAfterTheAcknowledgement)
{
    const std::string path = Saved("shell.tst", "s");
    // Spaces and letter case are free, but the form is strict otherwise: exactly one open command,
    // in brackets, with a non-empty path in closed quotes.
    struct Case {
        std::string command;
        bool accepted;
    } cases[] = {
        {"[open(\"" + path + "\")]", true},
        {" [ OPEN ( \"" + path + "\" ) ] ", true},
        {"[open(\"\")]", false},
        {"[open(\"" + path + ")]", false},
        {"[open(" + path + ")]", false},
        {"[print(\"x\")]", false},
        {"[open(\"" + path + "\")][open(\"" + path + "\")]", false},
        {"open(\"" + path + "\")", false},
        {"", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(m_app.OnDDECommand(c.command), c.accepted) << c.command;
        EXPECT_EQ(OpenCount(), 0u) << "opened before the acknowledgement: " << c.command;
    }
    // Two of the commands were accepted, both for the same file. The first opens it and the second
    // finds it open, so the count is 1.
    win::PumpMessages();
    EXPECT_EQ(OpenCount(), 1u);
    EXPECT_EQ(Doc()->text, "s");

    // The path has 1 + 1000 + 4 = 1005 characters. It is accepted and fails only when opened, and
    // the report must show it uncut.
    const std::string longPath = "/" + std::string(1000, 'x') + ".tst";
    EXPECT_TRUE(m_app.OnDDECommand("[open(\"" + longPath + "\")]"));
    EXPECT_TRUE(m_app.OnDDECommand("[open(\"" + m_scratch.Path("gone.tst") + "\")]"));
    win::PumpMessages();
    EXPECT_EQ(OpenCount(), 1u);
    EXPECT_THAT(m_boxes.texts, ElementsAre("Failed to open document " + longPath + ".",
                                           "Failed to open document " + m_scratch.Path("gone.tst") + "."));
}

TEST_F(Framework, WorkArrivingInAModalLoopWaitsUntilTheLoopEnds)
{
    const std::string path = Saved("late.tst", "l");
    ASSERT_TRUE(m_app.ExecuteCommand(ID_FILE_NEW));
    TestDocument* doc = Doc();
    doc->SetModifiedFlag();
    // Inside the save prompt of a close, a shell open and other work arrive and the loop runs.
    m_boxes.during = [&] {
        EXPECT_TRUE(m_app.OnDDECommand("[open(\"" + path + "\")]"));
        PostWhenNotModal([] { Log().push_back("posted work"); });
        // Pumps messages as a real box would. Both pieces of work must stay queued, and the one
        // open document is still the one being closed.
        win::PumpMessages();
        EXPECT_EQ(OpenCount(), 1u);
        EXPECT_EQ(PendingWhenNotModal(), 2u);
    };
    m_boxes.Answer(IDNO);
    // The callback runs inside this call, between the question and the answer. The close has to
    // finish before the queued open may start.
    EXPECT_TRUE(doc->ExecuteCommand(ID_FILE_CLOSE));
    m_boxes.during = nullptr;
    EXPECT_EQ(OpenCount(), 0u);
    win::PumpMessages();
    EXPECT_EQ(PendingWhenNotModal(), 0u);
    ASSERT_EQ(OpenCount(), 1u);
    EXPECT_EQ(Doc()->GetPathName(), path);
    // Saved() used Test1, hence Test2. The waiting work runs after the document is deleted, in the
    // order it arrived.
    EXPECT_THAT(Log(), ElementsAre("new Test2", "close Test2", "deleted Test2", "open " + path, "posted work"));

    // A loop the framework does not count holds the work while the probe says so.
    win::ManualTickSource ticks(1000);
    win::ScopedTickSource use(ticks);
    bool modal = true;
    bool ran = false;
    // The probe reads a local variable by reference, so it has to be removed before the test
    // returns.
    SetModalProbe([&] { return modal; }, 50);
    PostWhenNotModal([&] { ran = true; });
    for (int i = 0; i < 3; ++i) {
        win::PumpMessages();
        ticks.Advance(50);
    }
    EXPECT_FALSE(ran);
    modal = false;
    // The clock moves before the pump so that the next retry is due; a pump alone would not ask
    // the probe again.
    ticks.Advance(50);
    win::PumpMessages();
    EXPECT_TRUE(ran);
    SetModalProbe(nullptr);
}

TEST(Application, StartUpShowStateComesFromTheEnvironment)
{
    // Exactly "0", "1" and "2" count. Anything else, an unset variable included, gives 1; "02"
    // shows that the text is not simply converted to a number.
    struct Case {
        const char* value;
        int show;
    } cases[] = {{"0", 0}, {"1", 1}, {"2", 2}, {nullptr, 1}, {"3", 1}, {"", 1}, {"02", 1}};
    for (const auto& c : cases) {
        if (c.value)
            ::setenv("QB_SHOWWINDOW", c.value, 1);
        else
            ::unsetenv("QB_SHOWWINDOW");
        // Built anew for each case, after the variable has been changed.
        CWinApp app("Quorbus Server");
        EXPECT_EQ(app.m_nCmdShow, c.show) << (c.value ? c.value : "unset");
    }
    ::unsetenv("QB_SHOWWINDOW");
}

TEST_F(Framework, ShellRegistrationWritesTheFileTypeIntoTheSettingsStoreOnly)
{
    // Nothing creates this file beforehand, so its absence at the end shows that registration left
    // the machine-wide store untouched.
    const std::string machine = m_scratch.Path("machine.reg");
    ::setenv("QB_REGISTRY_MACHINE", machine.c_str(), 1);
    // Comes before the registration, which writes this service name as the Application value.
    m_app.EnableShellOpen();
    EXPECT_EQ(m_app.GetShellOpenService(), "afx_framework_test");
    ASSERT_TRUE(m_app.RegisterShellFileTypes());
    // Reads the unnamed default value of a key below Software\Classes. A key that does not exist
    // gives "missing", so it cannot be confused with an empty value.
    auto value = [](const std::string& key) {
        win::HKEY h = 0;
        if (win::RegOpenKeyEx(win::HKEY_CURRENT_USER, ("Software\\Classes\\" + key).c_str(), 0, win::KEY_READ, &h) !=
            win::ERROR_SUCCESS)
            return std::string("missing");
        char data[512] = {};
        win::DWORD size = sizeof data;
        win::RegQueryValueEx(h, "", nullptr, nullptr, reinterpret_cast<win::BYTE*>(data), &size);
        win::RegCloseKey(h);
        return std::string(data);
    };
    const std::string program = CWinApp::ProgramPath();
    // The "%1" must be stored literally, since the shell puts the file path there. One key is
    // spelled in lower case to show that lookup ignores case.
    const std::pair<const char*, std::string> expected[] = {
        {".tst", "Quorbus.Test"},
        {"Quorbus.Test", "Test File"},
        {"quorbus.test\\shell\\open\\command", "\"" + program + "\" \"%1\""},
        {"Quorbus.Test\\shell\\open\\ddeexec", "[open(\"%1\")]"},
        {"Quorbus.Test\\shell\\open\\ddeexec\\Application", "afx_framework_test"},
        {"Quorbus.Test\\shell\\open\\ddeexec\\Topic", "System"},
    };
    for (const auto& [key, text] : expected)
        EXPECT_EQ(value(key), text) << key;
    EXPECT_FALSE(fs::exists(machine));
    ::unsetenv("QB_REGISTRY_MACHINE");
}

TEST_F(Framework, TheCountingPresenterMakesEveryModalBoxALoopThatHoldsWork)
{
    bool ran = false;
    // The same callback serves both halves, so a different outcome can come only from the
    // presenter.
    m_boxes.during = [&] {
        PostWhenNotModal([&] { ran = true; });
        win::PumpMessages();
    };
    ModalMsgBox box;
    box.layout.text = "Device cannot be opened.";
    // Straight through the scripted presenter nothing counts the box: the work runs inside it.
    m_boxes.Answer(IDCANCEL);
    MsgBoxPresenter::Current().RunModal(box);
    EXPECT_TRUE(ran);
    ran = false;
    {
        // While it lives, this presenter is the current one and passes boxes on to m_boxes,
        // counting each as a modal loop; its destruction puts m_boxes back.
        CountingMsgBoxPresenter counting(m_boxes);
        m_boxes.Answer(IDRETRY);
        EXPECT_EQ(MsgBoxPresenter::Current().RunModal(box), IDRETRY);
        EXPECT_FALSE(ran);
        win::PumpMessages();
        EXPECT_TRUE(ran);
    }
    EXPECT_EQ(&MsgBoxPresenter::Current(), &m_boxes);
    // The callback refers to a local variable, so it is dropped before that goes out of scope.
    m_boxes.during = nullptr;
}

TEST(ModalLoops, TheWindowThatCarriesWaitingWorkIgnoresWmClose)
{
    // Other programs post WM_CLOSE to every top-level window of the server's thread.
    bool ran = false;
    {
        // Counts as a modal loop without showing a box, so the work posted next has to wait.
        ModalLoopScope modal;
        PostWhenNotModal([&] { ran = true; });
        std::vector<win::HWND> windows;
        // Returning true keeps the enumeration going. The handles are gathered first and messaged
        // afterwards, once the enumeration is over.
        win::EnumThreadWindows(win::GetCurrentThreadId(), [&](win::HWND h) {
            windows.push_back(h);
            return true;
        });
        ASSERT_FALSE(windows.empty());
        for (win::HWND h : windows)
            win::PostMessage(h, win::WM_CLOSE, 0, 0);
        // Delivers the close messages. Default handling would destroy the windows, and the waiting
        // work would lose its carrier.
        win::PumpMessages();
        for (win::HWND h : windows)
            EXPECT_TRUE(win::IsWindow(h));
        EXPECT_FALSE(ran);
    }
    // The scope has ended, so the work may run now, which also shows that its window still
    // functions.
    win::PumpMessages();
    EXPECT_TRUE(ran);
}
