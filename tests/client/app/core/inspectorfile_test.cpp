/*
 * Feeds text to the inspector file reader and compares what comes back, record by record, with a
 * flat list of strings. A read runs in a fixed order: OpenText or Open supplies the content,
 * ReadWindowSettings consumes the optional placement block, then ReadNext is called until it
 * answers kEnd or kBadFormat. Errors show up twice, as a return value and as a message box, so the
 * tests script the answer to that box first and inspect its log afterwards. Open is exercised on a
 * real file, a path that does not exist and a folder.
 */
#include "client/app/core/inspectorfile.h"

#include "tests/platform/vcl/rig/scripteddialogs.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

using client::TInspectorFile;
using client::TInspectorWindowSettings;

// The records of a whole read: "S:name", "V:control|item|description", "BAD"; the end is implied.
std::vector<std::string> ReadAll(TInspectorFile& file)
{
    // A bad record ends the list with BAD, because the reader stays on an error and would repeat
    // it. An end adds nothing, so an empty list means a file without sheets.
    std::vector<std::string> records;
    // The bound turns a reader that stops advancing into a test failure instead of a hang. The
    // largest case below yields four records, far under 10000.
    for (int guard = 0; guard < 10000; ++guard) {
        switch (file.ReadNext()) {
        case TInspectorFile::kSheetName: records.push_back("S:" + file.SheetName()); break;
        case TInspectorFile::kVariable:
            records.push_back("V:" + file.ControlId() + "|" + file.ItemName() + "|" + file.Description());
            break;
        case TInspectorFile::kBadFormat: records.push_back("BAD"); return records;
        case TInspectorFile::kEnd: return records;
        }
    }
    ADD_FAILURE() << "the reader never ended";
    return records;
}

// One input with the outcome of both steps: the placement that ReadWindowSettings must leave, and
// the records that follow. A list ending in BAD also tells the loop to expect a message box.
struct ReadCase {
    const char* what;
    std::string text;
    TInspectorWindowSettings placement;
    std::vector<std::string> records;
};

// Expected both when a file has no placement block and when the block is rejected.
const TInspectorWindowSettings kNone{};
const TInspectorWindowSettings kPlaced{10, 20, 30, 40, 1};
// Ends right after the fifth number, so a case that adds a sheet supplies the separating blank
// line itself.
const std::string kHead = "Window Settings\r\n10\r\n20\r\n30\r\n40\r\n1\r\n";

TEST(InspectorFile, ReadsRecords)
{
    const std::string longText(100000, 'x');
    // A blank line ends a sheet, and the next line that is not blank names a new one, so two blank
    // lines before T still give a single S:T. In a variable line only the first two TABs separate
    // fields; later ones belong to the description. The explicit lengths 19 and 9 keep the bytes
    // after the embedded NUL, which a plain C string would drop. The last case shows that a
    // leading blank and a plus sign are accepted in a number.
    const ReadCase cases[] = {
        {"two sheets, CR LF",
         kHead + "\r\nFirst\r\nPUMP\tPUMP.SPEED.SETPOINT\tspeed\r\n\r\nSecond\r\nFAN\tF.G\t\r\n",
         kPlaced,
         {"S:First", "V:PUMP|PUMP.SPEED.SETPOINT|speed", "S:Second", "V:FAN|F.G|"}},
        {"LF only",
         "Window Settings\n10\n20\n30\n40\n1\n\nFirst\nPUMP\tA.B\td\n",
         kPlaced,
         {"S:First", "V:PUMP|A.B|d"}},
        {"no placement block", "Sheet\r\nPUMP\tA.B\td\r\n", kNone, {"S:Sheet", "V:PUMP|A.B|d"}},
        {"sheet name cut at its first TAB", "\r\nName\tmore\ttext\r\n", kNone, {"S:Name"}},
        {"a TAB in the description stays", "S\r\nC\tI\tone\ttwo\r\n", kNone, {"S:S", "V:C|I|one\ttwo"}},
        {"blank lines inside a sheet start a sheet",
         "S\r\nC\tI\t\r\n\r\n\r\nT\r\nC\tJ\t\r\n",
         kNone,
         {"S:S", "V:C|I|", "S:T", "V:C|J|"}},
        {"an empty sheet followed by another",
         kHead + "\r\nEmpty\r\n\r\nFull\r\nC\tI\tD\r\n",
         kPlaced,
         {"S:Empty", "S:Full", "V:C|I|D"}},
        {"no newline at the end", "S\r\nC\tI\tlast", kNone, {"S:S", "V:C|I|last"}},
        {"trailing blank lines", "S\r\nC\tI\tD\r\n\r\n\r\n", kNone, {"S:S", "V:C|I|D"}},
        {"empty file", "", kNone, {}},
        {"placement only", kHead, kPlaced, {}},
        {"UTF-8 and NUL bytes as they are",
         std::string("Pumpe \xC3\xBC\r\nC\tI\ta\0b\r\n", 19),
         kNone,
         {"S:Pumpe \xC3\xBC", std::string("V:C|I|a\0b", 9)}},
        {"lines of 100 000 characters",
         longText + "\r\nC\tI\t" + longText + "\r\n",
         kNone,
         {"S:" + longText, "V:C|I|" + longText}},
        {"variable line without a TAB", "S\r\nC I D\r\nC\tI\tD\r\n", kNone, {"S:S", "BAD"}},
        {"variable line with one TAB", "S\r\nC\tI\r\n", kNone, {"S:S", "BAD"}},
        {"empty control field", "S\r\n\tI\tD\r\n", kNone, {"S:S", "BAD"}},
        {"empty item field", "S\r\nC\t\tD\r\n", kNone, {"S:S", "BAD"}},
        {"negative placement", "Window Settings\n-5\n 20\n+30\n40\n0\n", {-5, 20, 30, 40, 0}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh instance for each case keeps boxes from earlier cases out of the log count.
        vcltest::ScriptedDialogs boxes;
        const bool bad = !c.records.empty() && c.records.back() == "BAD";
        // The answer must be queued before reading, since the box appears during ReadNext. Good
        // cases queue nothing because they expect no box.
        if (bad) {
            boxes.Answer(vcl::mrOk);
        }
        TInspectorFile file;
        file.OpenText(c.text);
        // Starts with values that no case expects, so a file without a placement block passes only
        // if ReadWindowSettings overwrites all five.
        TInspectorWindowSettings placement{1, 2, 3, 4, 5};
        // Succeeds even for the bad cases: their faults lie in the variable lines, which are
        // reached only by ReadNext.
        EXPECT_TRUE(file.ReadWindowSettings(placement));
        EXPECT_EQ(placement, c.placement);
        EXPECT_EQ(ReadAll(file), c.records);
        if (bad) {
            ASSERT_EQ(boxes.log.size(), 1u);
            EXPECT_EQ(boxes.log[0].text, "The file format is incorrect and it cannot be opened.");
            EXPECT_EQ(boxes.log[0].kind, vcl::TMsgDlgType::mtError);
            EXPECT_EQ(boxes.log[0].buttons, vcl::mbOK);
            // It stays on the error.
            EXPECT_EQ(file.ReadNext(), TInspectorFile::kBadFormat);
        }
    }
}

// Once the first line announces a placement block, five whole numbers must follow, one per line. A
// word, a fraction, an empty line, a doubled sign or an early end all fail, and so does
// 99999999999, which lies above the 32-bit limit of 2147483647.
TEST(InspectorFile, APlacementThatIsNotANumberIsAFormatError)
{
    const std::string cases[] = {
        "Window Settings\r\n10\r\nwide\r\n30\r\n40\r\n1\r\n\r\nS\r\n",
        "Window Settings\r\n10\r\n20\r\n30\r\n", // cut short
        "Window Settings\r\n10\r\n20\r\n30\r\n40\r\n1.5\r\n",
        "Window Settings\r\n99999999999\r\n20\r\n30\r\n40\r\n1\r\n", // does not fit 32 bits
        "Window Settings\r\n\r\n20\r\n30\r\n40\r\n1\r\n",
        "Window Settings\r\n+-1\r\n20\r\n30\r\n40\r\n1\r\n",
    };
    for (const auto& text : cases) {
        SCOPED_TRACE(text);
        vcltest::ScriptedDialogs boxes;
        boxes.Answer(vcl::mrOk);
        TInspectorFile file;
        file.OpenText(text);
        TInspectorWindowSettings placement;
        EXPECT_FALSE(file.ReadWindowSettings(placement));
        // Numbers read before the faulty line must not leak out: in the first case 10 is valid,
        // yet the result is still the empty placement.
        EXPECT_EQ(placement, kNone);
        // The failure persists into ReadNext, but the log below still holds one box, so the user
        // is told once and not again for the later call.
        EXPECT_EQ(file.ReadNext(), TInspectorFile::kBadFormat);
        ASSERT_EQ(boxes.log.size(), 1u);
        EXPECT_EQ(boxes.log[0].text, "The file format is incorrect and it cannot be opened.");
    }
}

TEST(InspectorFile, OpenReadsAFileAndReportsOneThatCannotBeRead)
{
    // The process id keeps parallel runs of the tests out of each other's folder.
    const auto folder = std::filesystem::temp_directory_path() / ("vti-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    const auto path = folder / "a.vti";
    // The stream is a temporary, so it is flushed and closed at the end of this statement, before
    // Open reads the file. Binary mode keeps the CR LF pairs as written.
    std::ofstream(path, std::ios::binary) << "Window Settings\r\n1\r\n2\r\n3\r\n4\r\n2\r\n\r\nS\r\nC\tI\tD\r\n";
    {
        vcltest::ScriptedDialogs boxes;
        TInspectorFile file;
        ASSERT_TRUE(file.Open(path.string()));
        TInspectorWindowSettings placement;
        ASSERT_TRUE(file.ReadWindowSettings(placement));
        EXPECT_EQ(placement, (TInspectorWindowSettings{1, 2, 3, 4, 2}));
        EXPECT_EQ(ReadAll(file), (std::vector<std::string>{"S:S", "V:C|I|D"}));
    }
    // The folder itself is the second path: it exists but cannot be read as a file, and must give
    // the same message as a path that does not exist.
    for (const auto& bad : {folder / "missing.vti", folder}) {
        SCOPED_TRACE(bad.string());
        vcltest::ScriptedDialogs boxes;
        boxes.Answer(vcl::mrOk);
        TInspectorFile file;
        EXPECT_FALSE(file.Open(bad.string()));
        ASSERT_EQ(boxes.log.size(), 1u);
        EXPECT_EQ(boxes.log[0].text, "Error opening file.  File could not be found");
        EXPECT_EQ(boxes.log[0].kind, vcl::TMsgDlgType::mtError);
        // After a failed Open the reader behaves like an empty file and not like a badly formatted
        // one, so a caller that reads on just stops.
        EXPECT_EQ(file.ReadNext(), TInspectorFile::kEnd);
    }
    std::filesystem::remove_all(folder);
}

} // namespace
