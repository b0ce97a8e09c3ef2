/*
 * Exercises the Inspector document on real files in a temporary folder and on fake controls,
 * without a window. The file tests compare written bytes with a golden text and read them back
 * record by record. The sheet tests follow which sheet is current, since its rows alone subscribe
 * to their items, and look at the subscriber lists of the fakes to prove it. Giving the document a
 * file name also clears its modified flag, and many tests rely on that to get a clean starting
 * point.
 */
#include "client/app/core/inspectordoc.h"

#include "client/app/core/inspectorfile.h"
#include "client/app/core/variableclipboard.h"
#include "tests/client/app/core/fakevariables.h"
#include "tests/platform/vcl/rig/scripteddialogs.h"

#include <gtest/gtest.h>

#include <cctype>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/resource.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using client::TInspectorDoc;
using client::TInspectorFile;
using client::TInspectorWindowSettings;
using clienttest::FakeControl;

const TInspectorWindowSettings kPlacement{10, 20, 30, 40, 1};

// Opened in binary mode so that the carriage returns in the file take part in the comparison.
std::string Slurp(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// Plays the window's grid and records each change as sheet and row index. It derives from TObject
// because the handler pairs an object with one of its methods.
class Grid : public vcl::TObject {
public:
    void OnRowChanged(client::TVTVariableList* list, int index) { changes.emplace_back(list, index); }
    std::vector<std::pair<client::TVTVariableList*, int>> changes;
};

class DocTest : public ::testing::Test {
protected:
    // The process id keeps test binaries that run side by side apart. The folder is emptied first
    // in case an earlier process with the same id left it behind.
    DocTest() : folder(fs::temp_directory_path() / ("vtidoc-" + std::to_string(::getpid())))
    {
        fs::remove_all(folder);
        fs::create_directories(folder);
    }
    ~DocTest() override { fs::remove_all(folder); }

    // Adds a sheet that reports to the grid. The new sheet becomes the current one, so AddVariable
    // calls that follow go into it.
    client::TVTVariableList* Sheet(const std::string& name)
    {
        return doc.AddSheet(name, client::VariableChangedHandler(&grid, &Grid::OnRowChanged));
    }
    // The document of the golden file: two sheets, texts that must stay on one line.
    void FillTwoSheets()
    {
        Sheet("Pumps");
        doc.AddVariable("Pump.Speed.Setpoint", "speed\tin rpm", &pump);
        doc.AddVariable("Pump.Flow.Gain", "", &pump);
        Sheet("Fan\r\nline");
        doc.AddVariable("Fan.Gain", "two\nlines", &fan);
    }
    std::vector<std::string> Entries() const
    {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(folder)) {
            names.push_back(e.path().filename().string());
        }
        std::sort(names.begin(), names.end());
        return names;
    }

    fs::path folder;
    FakeControl pump{"PUMP"};
    FakeControl fan{"FAN"};
    client::TVariableClipboard clipboard;
    Grid grid;
    // Declared last and so destroyed first, while the grid and the controls its rows point to
    // still exist.
    TInspectorDoc doc;
};

// Item names are stored in upper case. A tab inside a description stays, since the description is
// the last field of its line, while CR and LF each become one blank: the sheet name with CR LF
// gets two blanks, the description with a lone LF gets one.
const std::string kGolden = "Window Settings\r\n10\r\n20\r\n30\r\n40\r\n1\r\n"
                            "\r\nPumps\r\nPUMP\tPUMP.SPEED.SETPOINT\tspeed\tin rpm\r\nPUMP\tPUMP.FLOW.GAIN\t\r\n"
                            "\r\nFan  line\r\nFAN\tFAN.GAIN\ttwo lines\r\n";

TEST_F(DocTest, WritesTheGoldenFileAndReadsItBack)
{
    FillTwoSheets();
    doc.SetFileName((folder / "two.vti").string());
    ASSERT_TRUE(doc.WriteFile(kPlacement));
    EXPECT_EQ(Slurp(folder / "two.vti"), kGolden);
    EXPECT_FALSE(doc.IsModified());
    EXPECT_FALSE(doc.Sheet(0)->IsModified());
    EXPECT_EQ(Entries(), std::vector<std::string>{"two.vti"}); // no temporary left

    // Read back into a second document as the window does.
    TInspectorFile file;
    ASSERT_TRUE(file.Open((folder / "two.vti").string()));
    TInspectorWindowSettings placement;
    ASSERT_TRUE(file.ReadWindowSettings(placement));
    EXPECT_EQ(placement, kPlacement);
    TInspectorDoc copy;
    // Depends on the order of the enumeration: sheet and variable records come before kBadFormat,
    // so both a format error and the end of the file stop the loop. A file cut short by an error
    // would show up in the byte comparison further down.
    for (TInspectorFile::Record r; (r = file.ReadNext()) < TInspectorFile::kBadFormat;) {
        if (r == TInspectorFile::kSheetName) {
            copy.AddSheet(file.SheetName(), {});
        } else {
            copy.AddVariable(file.ItemName(), file.Description(), file.ControlId() == "PUMP" ? &pump : &fan);
        }
    }
    // Naming the copy marks it as unmodified, although sheets and rows were just added to it.
    copy.SetFileName((folder / "copy.vti").string());
    EXPECT_FALSE(copy.IsModified());
    ASSERT_TRUE(copy.WriteFile(placement));
    EXPECT_EQ(Slurp(folder / "copy.vti"), kGolden);
}

TEST_F(DocTest, AFailedWriteKeepsTheOldFileAndTheModifiedFlags)
{
    const fs::path path = folder / "kept.vti";
    std::ofstream(path, std::ios::binary) << "old contents";
    FillTwoSheets();
    doc.SetFileName(path.string());
    // Has to come after SetFileName, which clears the modified flag that this test wants to see
    // survive.
    doc.CurrentSheet()->GetVariable(0)->SetDescription("changed");
    ASSERT_TRUE(doc.IsModified());

    vcltest::ScriptedDialogs boxes;
    boxes.Answer(vcl::mrOk);
    {
        // The disk fills up halfway through the write.
        rlimit saved{};
        getrlimit(RLIMIT_FSIZE, &saved);
        // Going over the file size limit raises SIGXFSZ, which ends the process by default. With
        // the signal ignored, the write fails with an error that the document can handle.
        auto previous = std::signal(SIGXFSZ, SIG_IGN);
        rlimit small = saved;
        // The settings and the blank line take 38 bytes, so the limit of 40 cuts the file after
        // the first two letters of "Pumps". Only the soft limit is lowered, so it can be raised
        // again.
        small.rlim_cur = 40;
        setrlimit(RLIMIT_FSIZE, &small);
        // EXPECT and not ASSERT, because an early return would leave the whole process with the
        // tiny limit and the ignored signal.
        EXPECT_FALSE(doc.WriteFile(kPlacement));
        setrlimit(RLIMIT_FSIZE, &saved);
        std::signal(SIGXFSZ, previous);
    }
    ASSERT_EQ(boxes.log.size(), 1u);
    EXPECT_EQ(boxes.log[0].text, "Error opening file.  File could not be found");
    // The old text is intact and the folder holds no second file, so a failed write must clean up
    // its temporary file and leave the target alone.
    EXPECT_EQ(Slurp(path), "old contents");
    EXPECT_EQ(Entries(), std::vector<std::string>{"kept.vti"});
    EXPECT_TRUE(doc.IsModified());
    EXPECT_TRUE(doc.CurrentSheet()->IsModified());

    // The same document can be written once there is room, which shows that the failure left it
    // usable.
    ASSERT_TRUE(doc.WriteFile(kPlacement));
    EXPECT_FALSE(doc.IsModified());
}

TEST_F(DocTest, SaveAsksForANameOnlyWhenItHasNone)
{
    clienttest::ScriptedFileDialogs dialogs;
    Sheet("S");
    dialogs.answers.push_back(std::nullopt);
    EXPECT_EQ(doc.Save(kPlacement), "");
    EXPECT_TRUE(Entries().empty());
    ASSERT_EQ(dialogs.requests.size(), 1u);
    const auto& request = dialogs.requests[0];
    EXPECT_TRUE(request.save);
    EXPECT_EQ(request.filter, "Inspector file (*.vti)|*.VTI|All Files (*.*)|*.*");
    EXPECT_EQ(request.defaultExt, "vti");
    EXPECT_EQ(request.options, vcl::ofOverwritePrompt | vcl::ofHideReadOnly);

    dialogs.answers.push_back(std::string());
    EXPECT_EQ(doc.Save(kPlacement), ""); // an empty name counts as cancelled
    const std::string first = (folder / "first.vti").string();
    dialogs.answers.push_back(first);
    EXPECT_EQ(doc.Save(kPlacement), first);
    EXPECT_EQ(doc.Save(kPlacement), first);
    // Three requests for four Save calls: the cancel, the empty name and the first real name. The
    // fourth call already had a name and did not ask.
    EXPECT_EQ(dialogs.requests.size(), 3u);

    const std::string second = (folder / "second.vti").string();
    dialogs.answers.push_back(second);
    EXPECT_EQ(doc.SaveAs(kPlacement), second);
    EXPECT_EQ(doc.FileName(), second);
    // SaveAs asks even though there is a name, and offers the present one as the starting value.
    EXPECT_EQ(dialogs.requests.back().fileName, first);

    // A SaveAs that cannot write keeps the name it had.
    vcltest::ScriptedDialogs boxes;
    boxes.Answer(vcl::mrOk);
    // The dialog succeeds but the folder does not exist, so the write fails after a name has been
    // chosen.
    dialogs.answers.push_back((folder / "no such folder" / "x.vti").string());
    EXPECT_EQ(doc.SaveAs(kPlacement), "");
    EXPECT_EQ(doc.FileName(), second);
}

TEST_F(DocTest, OnlyTheCurrentSheetIsSubscribed)
{
    clipboard.Add("Pump.Speed.Setpoint", "", &pump);
    auto* first = Sheet("first");
    doc.InsertClipboard(-1, -1);
    auto* second = Sheet("second");
    // Adding the second sheet made it current, which took the first sheet's row off its item.
    EXPECT_EQ(doc.CurrentSheet(), second);
    EXPECT_FALSE(first->IsActive());
    EXPECT_TRUE(pump.Item("PUMP.SPEED.SETPOINT")->subscribers.empty());
    doc.InsertClipboard(0, 0); // into the inactive first sheet
    EXPECT_EQ(first->Count(), 2);
    EXPECT_TRUE(pump.Item("PUMP.SPEED.SETPOINT")->subscribers.empty());

    doc.SetCurrentSheet(0);
    // Both rows of the first sheet show the same item, and each has its own subscription.
    EXPECT_EQ(pump.Item("PUMP.SPEED.SETPOINT")->subscribers.size(), 2u);
    pump.Item("PUMP.SPEED.SETPOINT")->Push("7");
    // One push reaches the rows in order, so the last change recorded is that of row 1.
    EXPECT_EQ(grid.changes.back(), std::make_pair(first, 1));
    doc.SetCurrentSheet(1);
    EXPECT_TRUE(pump.Item("PUMP.SPEED.SETPOINT")->subscribers.empty());
}

TEST_F(DocTest, DeletingASheetMakesItsNeighbourCurrent)
{
    struct Case {
        int current, deleted;
        std::string expected;
        std::vector<std::string> left;
    };
    // The sheet in front of the deleted one takes over, or the new first sheet when the first was
    // deleted, whichever sheet was current before. With sheet 2 current, deleting sheet 1 leads to
    // "a" and not back to "c"; deleting sheet 0 leads to "b".
    const Case cases[] = {
        {0, 0, "b", {"b", "c"}},
        {2, 0, "b", {"b", "c"}},
        {2, 1, "a", {"a", "c"}},
        {0, 2, "b", {"a", "b"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.deleted);
        TInspectorDoc d;
        for (const char* name : {"a", "b", "c"}) {
            d.AddSheet(name, {});
            d.AddVariable(std::string("row.") + name, "", &pump);
        }
        d.SetCurrentSheet(c.current);
        // Clears the modified flag, so the check below can only be satisfied by DeleteSheet.
        d.SetFileName("x");
        auto* now = d.DeleteSheet(c.deleted);
        ASSERT_NE(now, nullptr);
        EXPECT_EQ(now->Name(), c.expected);
        EXPECT_EQ(d.CurrentSheet(), now);
        EXPECT_TRUE(now->IsActive());
        EXPECT_TRUE(d.IsModified());
        std::vector<std::string> left;
        for (int i = 0; i < d.SheetCount(); ++i) {
            left.push_back(d.Sheet(i)->Name());
            EXPECT_EQ(d.Sheet(i)->IsActive(), d.Sheet(i) == now);
        }
        EXPECT_EQ(left, c.left);
        // The fake files items under the upper-case name, so the row "row.b" is found as "ROW.B".
        auto* item = pump.Item("ROW." + std::string(1, static_cast<char>(std::toupper(c.expected[0]))));
        ASSERT_NE(item, nullptr);
        EXPECT_EQ(item->subscribers.size(), 1u);
    }
    // Each round's document is gone by now, and the fixture's control has outlived them all. An
    // entry left in a list would be a callback into a freed row.
    for (const auto& [name, item] : pump.items) {
        EXPECT_TRUE(item->subscribers.empty()) << name;
    }
}

TEST_F(DocTest, MoveSheetPutsItInFrontOfTheTarget)
{
    struct Case {
        int from, to;
        std::vector<std::string> order;
    };
    // The target index is counted before the move. From 0 to 2, "a" lands in front of "c"; from 0
    // to 1 it already stands in front of "b" and nothing changes. A target of 3 is past the last
    // sheet and leaves the order as it was.
    const Case cases[] = {
        {0, 2, {"b", "a", "c"}}, {2, 0, {"c", "a", "b"}}, {1, 1, {"a", "b", "c"}},
        {0, 1, {"a", "b", "c"}}, {1, 0, {"b", "a", "c"}}, {0, 3, {"a", "b", "c"}},
    };
    for (const auto& c : cases) {
        TInspectorDoc d;
        for (const char* name : {"a", "b", "c"}) {
            d.AddSheet(name, {});
        }
        d.MoveSheet(c.from, c.to);
        std::vector<std::string> order;
        for (int i = 0; i < d.SheetCount(); ++i) {
            order.push_back(d.Sheet(i)->Name());
        }
        EXPECT_EQ(order, c.order) << c.from << " to " << c.to;
        // The sheet added last is current, and it stays so by identity and not by index: moved
        // from 2 to 0, "c" is still the current sheet.
        EXPECT_EQ(d.CurrentSheet()->Name(), "c");
    }
}

TEST_F(DocTest, ModifiedFollowsEveryChange)
{
    EXPECT_FALSE(doc.IsModified());
    Sheet("s");
    EXPECT_TRUE(doc.IsModified());
    doc.AddVariable("a", "", &pump);
    // Acts as if the document had just been read from a file: the changes made so far no longer
    // count.
    doc.SetFileName("read.vti");
    EXPECT_FALSE(doc.IsModified());
    EXPECT_EQ(doc.GetSheetName(), "s");
    doc.SetSheetName("renamed");
    EXPECT_EQ(doc.CurrentSheet()->Name(), "renamed");
    EXPECT_TRUE(doc.IsModified());

    doc.SetFileName("read.vti");
    doc.CurrentSheet()->Delete(0); // the sheet tells the document
    EXPECT_TRUE(doc.IsModified());
    // Removing a row is reported with index -1 in place of a row number.
    EXPECT_EQ(grid.changes.back(), std::make_pair(doc.CurrentSheet(), -1));
}

TEST_F(DocTest, FreeingTheDocumentTellsTheGridNothing)
{
    // The window frees its grid and document in either order; a freed sheet must not call back.
    {
        TInspectorDoc d;
        d.AddSheet("s", client::VariableChangedHandler(&grid, &Grid::OnRowChanged));
        d.AddVariable("a", "", &pump);
        d.AddSheet("t", client::VariableChangedHandler(&grid, &Grid::OnRowChanged));
        d.DeleteSheet(1);
    }
    // Covers more than the destruction: adding rows and deleting a sheet must not have called the
    // grid either.
    EXPECT_TRUE(grid.changes.empty());
    EXPECT_TRUE(pump.Item("A")->subscribers.empty());
}

TEST_F(DocTest, AwkwardTextsComeBackOnTheirOwnLines)
{
    struct Case {
        std::string written, read;
    };
    const std::string longText(100000, 'y');
    // CR and LF are replaced one for one, so "a\r\nb" comes back with two blanks and "a\rb\n" ends
    // in one. Bytes above 7F and a name of 100000 characters pass unchanged.
    const Case sheetNames[] = {
        {"Pumps", "Pumps"},   {"a\r\nb", "a  b"}, {"a\rb\n", "a b "}, {"\xC3\xA4rger", "\xC3\xA4rger"},
        {longText, longText},
    };
    // The text with a zero byte is built with an explicit length of 3, because a plain literal
    // would end at the zero. Tabs must survive even at the end of the line.
    const Case descriptions[] = {
        {"", ""},
        {"one\ttwo\t", "one\ttwo\t"},
        {"x\r\ny", "x  y"},
        {"\n", " "},
        {std::string("a\0b", 3), std::string("a\0b", 3)},
        {longText, longText},
    };
    for (const auto& name : sheetNames) {
        Sheet(name.written);
        for (const auto& d : descriptions) {
            doc.AddVariable("Pump.Flow.Gain", d.written, &pump);
        }
    }
    doc.SetFileName((folder / "awkward.vti").string());
    ASSERT_TRUE(doc.WriteFile(kPlacement));

    TInspectorFile file;
    ASSERT_TRUE(file.Open((folder / "awkward.vti").string()));
    TInspectorWindowSettings placement;
    ASSERT_TRUE(file.ReadWindowSettings(placement));
    // Reads in the order of writing, five sheets with six rows each. ASSERT guards the record
    // type, because after one wrong record every later comparison would be out of step.
    for (const auto& name : sheetNames) {
        ASSERT_EQ(file.ReadNext(), TInspectorFile::kSheetName);
        EXPECT_EQ(file.SheetName(), name.read);
        for (const auto& d : descriptions) {
            ASSERT_EQ(file.ReadNext(), TInspectorFile::kVariable);
            EXPECT_EQ(file.ControlId(), "PUMP");
            EXPECT_EQ(file.ItemName(), "PUMP.FLOW.GAIN");
            EXPECT_EQ(file.Description(), d.read);
        }
    }
    // Nothing may follow the last row; a text that had spilled onto a line of its own would show
    // up as an extra record.
    EXPECT_EQ(file.ReadNext(), TInspectorFile::kEnd);
}

} // namespace
