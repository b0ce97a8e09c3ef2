// Reading application scripts: the statements a good script gives, and the line and detail of
// every kind of bad input.

#include "client/app/commands/bdownloadscript.h"
#include "platform/vcl/exception.h"
#include "tests/support/tempdir.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using client::TBBeginStatement;
using client::TBDownloadScript;
using client::TBProductStatement;
using client::TBStatement;
using client::TBWriteStatement;

namespace {

// A statement as text, so a whole script compares in one assertion.
std::string Describe(const TBStatement& s)
{
    // The kind decides which cast is valid, because static_cast checks nothing at run time. A case
    // paired with the wrong class would read members that the object does not have.
    switch (s.GetKind()) {
    // The brackets make blanks at either end of the identifier visible, so "product  P 100 x "
    // compares as "product[ P 100 x ]".
    case TBStatement::Kind::Product: return "product[" + static_cast<const TBProductStatement&>(s).ProductID() + "]";
    case TBStatement::Kind::Begin: {
        const auto& b = static_cast<const TBBeginStatement&>(s);
        // Addresses are hexadecimal in a script but decimal here: 00001000 becomes 4096 and
        // 00001FFF becomes 8191.
        return "begin " + std::to_string(b.StartAddress()) + "-" + std::to_string(b.EndAddress());
    }
    case TBStatement::Kind::Write: {
        const auto& w = static_cast<const TBWriteStatement&>(s);
        std::string out = "write " + std::to_string(w.Address()) + " " + std::to_string(w.Count()) + ":";
        // The bytes come out as decimal numbers, not as characters, since to_string takes the
        // promoted integer. The script byte FF appears as 255.
        for (auto b : w.Bytes())
            out += " " + std::to_string(b);
        return out;
    }
    case TBStatement::Kind::End: return "end";
    }
    // Reached only for a kind that has no case above. It makes the comparison fail with a visible
    // mark instead of running off the end of the function.
    return "?";
}

// For good scripts only: LoadText throws on bad input, and the exception would end the calling
// test. Statements are turned into text while the script object is still alive, so the result does
// not depend on it afterwards.
std::vector<std::string> Read(const std::string& text)
{
    TBDownloadScript script;
    // The text comes from memory. The name is just a label here, and it is what an error message
    // would quote as the file.
    script.LoadText("app.scp", text);
    std::vector<std::string> out;
    // NextStatement moves on by one statement per call and gives null after the last, which ends
    // the loop. A script of comments alone gives null at once and so an empty vector.
    while (const TBStatement* s = script.NextStatement())
        out.push_back(Describe(*s));
    // These have to be EXPECT checks, because the ASSERT macros return without a value and do not
    // compile in a function that returns a vector.
    EXPECT_EQ(static_cast<int>(out.size()), script.StatementCount());
    EXPECT_EQ(script.Error(), nullptr);
    return out;
}

// The count of 4 is met by two lines. 01 FF stands on the write line and A0 7E on the next, which
// together give 1 255 160 126 in one statement.
TEST(DownloadScript, AScriptWithAWriteOverTwoLinesGivesFourStatements)
{
    const std::string text = "product P-100\r\n"
                             "begin 00001000 00001FFF\r\n"
                             "write 00001000 4 01 FF\r\n"
                             "A0 7E\r\n"
                             "end\r\n";
    // The extra parentheses keep the commas of the braced list from being taken as separate macro
    // arguments.
    EXPECT_EQ(Read(text),
              (std::vector<std::string>{"product[P-100]", "begin 4096-8191", "write 4096 4: 1 255 160 126", "end"}));
}

TEST(DownloadScript, GoodScriptsReadAsTheirStatements)
{
    // Each text is compared with its complete list of statements, so a line that should be skipped
    // also fails the case if it produces a statement.
    struct Case {
        const char* name;
        std::string text;
        std::vector<std::string> statements;
    } cases[] = {
        {"LF line ends, comments and empty lines between statements",
         "/ header\nproduct P-1\n\n/ range\nbegin 00000000 000000FF\nend\n",
         {"product[P-1]", "begin 0-255", "end"}},
        {"the product identifier keeps its blanks", "product  P 100 x \n", {"product[ P 100 x ]"}},
        {"the command word before a blank ignores case",
         "PRODUCT P-2\nBegin 80000000 FFFFFFFF\n",
         {"product[P-2]", "begin 2147483648-4294967295"}},
        {"a line beginning with a blank is a comment", "product P\n end\n write 00000000 1 01\n", {"product[P]"}},
        {"bytes go on past comment lines",
         "product P\nbegin 00000000 00000010\nwrite 00000002 3 01\n/ c\n 02\n02 03\n",
         {"product[P]", "begin 0-16", "write 2 3: 1 2 3"}},
        {"a longer byte token counts by its first two characters",
         "product P\nbegin 00000000 00000010\nwrite 00000000 2 0A1 FFx\n",
         {"product[P]", "begin 0-16", "write 0 2: 10 255"}},
        {"trailing blanks end a line",
         "product P\nbegin 00000000 00000010   \nwrite 00000000 2 01 \n02  \nend \n",
         {"product[P]", "begin 0-16", "write 0 2: 1 2", "end"}},
        {"several begins, and a script without end",
         "product P\nbegin 00000000 00000001\nbegin 00000002 00000003\n",
         {"product[P]", "begin 0-1", "begin 2-3"}},
        {"a script may start with end", "end\n", {"end"}},
        {"the last line needs no line end", "product P\nend", {"product[P]", "end"}},
        {"only comments", "/ nothing here\n\n", {}},
    };
    for (const Case& c : cases) {
        // Adds the case name to any failure below, including one raised inside Read.
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Read(c.text), c.statements);
    }
}

// Every case ends in the same exception text. What tells the cases apart is the error object that
// the script keeps, with its line and detail.
TEST(DownloadScript, BadInputGivesTheLineAndTheDetailAndNoStatements)
{
    const std::string head = "product P-100\nbegin 00000000 0000FFFF\n"; // lines 1-2
    const std::string corrupt = "Script File is corrupt";
    struct Case {
        const char* name;
        std::string text;
        int line;
        std::string detail;
    } cases[] = {
        // Order.
        {"product twice", head + "product P\n", 3, "Product command is not the first command."},
        {"begin first", "begin 00000000 00000001\n", 1, "Begin command is before product command."},
        {"begin after end", head + "end\nbegin 00000000 00000001\n", 4, "Begin command is after end"},
        {"write first", "write 00000000 1 01\n", 1, "Write command is before product command and begin command."},
        {"write before begin", "product P\n/ c\nwrite 00000000 1 01\n", 3, "Write command is before begin command."},
        {"write after end", head + "end\nwrite 00000000 1 01\n", 4, "Write command is after end"},
        {"end twice", head + "end\n\nend\n", 5, "Duplicate end statements"},
        // Commands and parameters.
        {"a lone command in capitals", head + "END\n", 3, "Command is not a valid command."},
        {"an unknown command", head + "erase 00000000\n", 3, "Command is not a valid command."},
        {"a TAB is no blank", head + "end\t\n", 3, "Command is not a valid command."},
        {"begin without parameters", "product P\nbegin\n", 2, "Parameter missing from line."},
        {"begin with one address", "product P\nbegin 00000000\n", 2, "Parameter missing from line."},
        {"a product without its blank", "product\n", 1, "Parameter missing from line."},
        {"a seven-digit address", "product P\nbegin 0000000 00000001\n", 2, "Length of address incorrect"},
        {"a nine-digit address", head + "write 000000000 1 01\n", 3, "Length of address incorrect"},
        {"two blanks make an empty address", "product P\nbegin  00000000 00000001\n", 2, "Length of address incorrect"},
        {"a command word as a parameter", "product P\nbegin write 00000001\n", 2, "Length of address incorrect"},
        // Digits, bytes and counts.
        {"an address digit outside the hex digits", "product P\nbegin 0000000G 00000001\n", 2, corrupt},
        {"lower-case hex in an address", "product P\nbegin 0000000a 00000001\n", 2, corrupt},
        {"a lower-case byte digit", head + "write 00000000 1 1g\n", 3, corrupt},
        {"a byte of one digit", head + "write 00000000 2 01 7\n", 3, corrupt},
        {"a count that is not decimal", head + "write 00000000 x4 01\n", 3, corrupt},
        {"a hexadecimal count", head + "write 00000000 0A 01\n", 3, corrupt},
        {"a negative count", head + "write 00000000 -1 01\n", 3, corrupt},
        {"a count of 0", head + "write 00000000 0\n", 3, corrupt},
        {"a count beyond 32 bits", head + "write 00000000 99999999999 01\n", 3, corrupt},
        {"a huge count whose bytes are not there", head + "write 00000000 2147483647 01 02\n", 3, corrupt},
        {"bytes run out at an empty line", head + "write 00000000 3 01 02\n\n03\n", 4, corrupt},
        {"bytes run out at the end of the file", head + "write 00000000 3 01 02\n/ c\n", 4, corrupt},
        {"surplus bytes after a write", head + "write 00000000 1 01 02\n", 3, corrupt},
        {"surplus bytes on a continued line", head + "write 00000000 2 01\n02 03\n", 4, corrupt},
        {"surplus after begin", "product P\nbegin 00000000 00000001 5\n", 2, corrupt},
        {"surplus after end", head + "end now\n", 3, corrupt},
        // Lines.
        {"a line of 501 characters", head + "/" + std::string(500, 'x') + "\n", 3, corrupt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TBDownloadScript script;
        // A plain try block is used instead of EXPECT_THROW because the message of the caught
        // exception is checked as well.
        try {
            script.LoadText("C:/apps/app.scp", c.text);
            ADD_FAILURE() << "read without error";
            // Without an exception there may be no error object to look at, so the case is left
            // here and the remaining ones still run.
            continue;
        } catch (const vcl::Exception& e) {
            EXPECT_EQ(e.Message(), "Error in Script file read.");
        }
        // The checks below dereference the pointer. A null stops the whole test here, including
        // the cases still to come.
        ASSERT_NE(script.Error(), nullptr);
        EXPECT_EQ(script.Error()->LineNumber(), c.line);
        EXPECT_EQ(script.Error()->Detail(), c.detail);
        // The full message repeats the name given to LoadText unchanged, and has two blanks before
        // "Error:".
        EXPECT_EQ(script.Error()->Message(),
                  "Error in file: C:/apps/app.scp on line " + std::to_string(c.line) + ".  Error: " + c.detail);
        // Statements accepted before the bad line must be gone too. In "end twice" a product, a
        // begin and an end come before the failure, yet the count is 0 and there is nothing to
        // fetch.
        EXPECT_EQ(script.StatementCount(), 0);
        EXPECT_EQ(script.NextStatement(), nullptr);
    }
}

// The slash and 499 further characters make exactly 500, and the CR LF is not counted. One more
// character gives the corrupt case in the table above. The long line is a comment, so end is the
// sole statement.
TEST(DownloadScript, ALineOf500CharactersIsStillRead)
{
    EXPECT_EQ(Read("/" + std::string(499, 'x') + "\r\nend\n"), std::vector<std::string>{"end"});
}

TEST(DownloadScript, FilesThatAreEmptyOrCannotBeOpenedReportLineZero)
{
    testsupport::TempDir dir;
    dir.Write("empty.scp", "");
    // An empty detail means that the wording is left open and just has to be present. The folder
    // case needs this, as its text may differ between systems.
    struct Case {
        std::string path;
        std::string detail;
    } cases[] = {
        {dir.File("empty.scp"), "Script file is empty."},
        {dir.File("missing.scp"), "No such file or directory"},
        {dir.Path(), ""}, // a folder: opened, but unreadable or empty
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        TBDownloadScript script;
        EXPECT_THROW(script.Load(c.path), vcl::Exception);
        ASSERT_NE(script.Error(), nullptr);
        EXPECT_EQ(script.Error()->LineNumber(), 0);
        EXPECT_EQ(script.Error()->FileName(), c.path);
        // Chooses between an exact match and the mere presence of a text, depending on the case.
        if (!c.detail.empty())
            EXPECT_EQ(script.Error()->Detail(), c.detail);
        else
            EXPECT_FALSE(script.Error()->Detail().empty());
    }
}

// One object is used for both loads, so an error or a statement left over from the bad file would
// show up after the good one.
TEST(DownloadScript, AFileIsReadFromDiskAndAReloadForgetsTheLastError)
{
    testsupport::TempDir dir;
    dir.Write("good.scp", "product P-100\r\nbegin 00000000 00000003\r\nwrite 00000000 4 01 02\r\n03 04\r\nend\r\n");
    // The second end is a duplicate, which makes the first load fail and leaves an error to be
    // forgotten.
    dir.Write("bad.scp", "end\nend\n");
    TBDownloadScript script;
    EXPECT_THROW(script.Load(dir.File("bad.scp")), vcl::Exception);
    ASSERT_NE(script.Error(), nullptr);
    script.Load(dir.File("good.scp"));
    EXPECT_EQ(script.Error(), nullptr);
    EXPECT_EQ(script.StatementCount(), 4);
    // Statements are numbered from 0: product is 0, begin is 1 and write is 2. The cast holds just
    // if that order is right, so the kind is asserted before the bytes are read.
    const auto* write = static_cast<const TBWriteStatement*>(script.Statement(2));
    ASSERT_EQ(write->GetKind(), TBStatement::Kind::Write);
    EXPECT_EQ(write->Bytes(), (std::vector<std::uint8_t>{1, 2, 3, 4}));
}

} // namespace
