// The configuration file on disk: reading its lines, and replacing a file only once it is whole.

#include "client/app/commands/bconfigfile.h"
#include "platform/vcl/exception.h"
#include "tests/support/tempdir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

using client::TBConfigFile;

namespace {

// Opened in binary mode so that CR LF reaches the comparisons untranslated; a file that cannot be
// opened gives an empty string.
std::string Slurp(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(ConfigFile, LinesGiveNamesAndValues)
{
    // Each row gives a whole file's text and the two parallel lists expected from it. Only the
    // first TAB splits a line: S, TAB, a, TAB, b, space yields the name S and a value that keeps
    // both the second TAB and the trailing space.
    struct Case {
        const char* name;
        std::string text;
        std::vector<std::string> names, values;
    } cases[] = {
        {"CR LF", "A.B.C\t12\r\nCONFIGURATION ID\tCFG-1\r\n", {"A.B.C", "CONFIGURATION ID"}, {"12", "CFG-1"}},
        {"LF and no last line end", "X\t1\nY\t2", {"X", "Y"}, {"1", "2"}},
        {"empty lines are skipped", "\r\n\nX\t1\r\n\r\n", {"X"}, {"1"}},
        {"an empty value", "S\t\r\n", {"S"}, {""}},
        {"the value runs past further TABs", "S\ta\tb \r\n", {"S"}, {"a\tb "}},
        {"a value of 300 characters keeps its first 256",
         "S\t" + std::string(256, 'v') + std::string(44, 'w') + "\n",
         {"S"},
         {std::string(256, 'v')}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> names, values;
        // The file name passed here serves error messages; no such file is opened.
        TBConfigFile::Parse(c.text, "f.cfg", names, values);
        EXPECT_EQ(names, c.names);
        EXPECT_EQ(values, c.values);
    }
}

TEST(ConfigFile, ALineWithoutTabOrNameIsASyntaxErrorOnItsLine)
{
    // The expected number counts only lines that are not empty. In the third row A is 1, B is 2
    // and bad is 3, although bad stands on the sixth line of the text.
    struct Case {
        const char* name;
        std::string text;
        int line;
    } cases[] = {
        {"two blank lines before a line without TAB", "\r\n\r\nNOTAB 5\r\n", 1},
        {"an empty name", "A\t1\n\tvalue\n", 2},
        {"blank lines between do not count", "A\t1\n\n\nB\t2\n\nbad\n", 3},
        {"blanks are no TAB", "A 1\n", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> names, values;
        try {
            TBConfigFile::Parse(c.text, "/home/u/settings.cfg", names, values);
            // Reached only when Parse accepts the bad text; without it a missing exception would
            // pass unnoticed.
            ADD_FAILURE() << "parsed";
        } catch (const vcl::Exception& e) {
            // The whole message is compared, so its wording, the full path and the closing full
            // stop are all fixed by this test.
            EXPECT_EQ(e.Message(),
                      "Syntax error in configuration file /home/u/settings.cfg; line " + std::to_string(c.line) + ".");
        }
    }
}

TEST(ConfigFile, ACommittedFileHoldsExactlyItsLines)
{
    testsupport::TempDir dir;
    const std::string path = dir.File("a.cfg");
    dir.Write("a.cfg", "old contents");
    {
        TBConfigFile file(path);
        file.WriteLine("A.B.C", "1.5");
        file.WriteLine("CONFIGURATION ID", "");
        // Lines written so far must not show at the target path; the old contents stay until
        // Commit.
        EXPECT_EQ(Slurp(path), "old contents");
        file.Commit();
    }
    // An empty value still writes its TAB, without which the line would be a syntax error when
    // read back.
    EXPECT_EQ(Slurp(path), "A.B.C\t1.5\r\nCONFIGURATION ID\t\r\n");
    // One directory entry means the target alone is left, with no temporary file beside it.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Path()), {}), 1);
    std::vector<std::string> names, values;
    // Reads the file back through the parser, so writer and reader are held to the same format.
    TBConfigFile::Parse(TBConfigFile::ReadText(path), path, names, values);
    EXPECT_EQ(names, (std::vector<std::string>{"A.B.C", "CONFIGURATION ID"}));
    EXPECT_EQ(values, (std::vector<std::string>{"1.5", ""}));
}

TEST(ConfigFile, AnUnfinishedWriteKeepsTheOldFileAndLeavesNothingBehind)
{
    testsupport::TempDir dir;
    const std::string path = dir.File("a.cfg");
    dir.Write("a.cfg", "old");
    {
        // The inner scope makes the destructor run before the checks below; dropping the object
        // without Commit is what discards the new lines.
        TBConfigFile file(path);
        file.WriteLine("X", "1");
        // An item read failed: the file is never committed.
    }
    EXPECT_EQ(Slurp(path), "old");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Path()), {}), 1);
}

TEST(ConfigFile, FilesThatCannotBeMadeOrReadRaiseWithTheirName)
{
    testsupport::TempDir dir;
    // The parent folders do not exist, so both creating and reading must fail, each with its own
    // message naming the path.
    const std::string missing = dir.File("no/such/folder/a.cfg");
    try {
        TBConfigFile file(missing);
        ADD_FAILURE() << "created";
    } catch (const vcl::Exception& e) {
        EXPECT_EQ(e.Message(), "Cannot create file \"" + missing + "\". No such file or directory");
    }
    try {
        (void)TBConfigFile::ReadText(missing);
        ADD_FAILURE() << "read";
    } catch (const vcl::Exception& e) {
        EXPECT_EQ(e.Message(), "Cannot open file \"" + missing + "\". No such file or directory");
    }
    // A folder exists but has no text to read, so it must raise rather than come back as an empty
    // file.
    EXPECT_THROW((void)TBConfigFile::ReadText(dir.Path()), vcl::Exception);
    // A rename over a folder fails: the folder stays, the temporary file goes.
    std::filesystem::create_directory(dir.File("taken"));
    // Gives the target folder an entry of its own, so it cannot be replaced as an empty folder
    // could.
    std::filesystem::create_directory(dir.File("taken/inner"));
    {
        TBConfigFile file(dir.File("taken"));
        file.WriteLine("X", "1");
        // The object outlives the failed commit and is destroyed at the end of this scope, before
        // the folder is counted.
        EXPECT_THROW(file.Commit(), vcl::Exception);
    }
    EXPECT_TRUE(std::filesystem::is_directory(dir.File("taken")));
    // The iterator does not descend, so inner is not counted: the single entry is taken, and a
    // leftover temporary file would make it two.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Path()), {}), 1);
}

} // namespace
