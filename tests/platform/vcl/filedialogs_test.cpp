// The window-free half of the file dialogs: filters and patterns, folders, default extensions,
// and TOpenDialog / TSaveDialog through the headless and the scripted service.

#include "platform/vcl/dialogs.h"
#include "tests/platform/vcl/rig/scriptedfiledialogs.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

using namespace vcl;

namespace {

TEST(FileFilters, PatternsIgnoreCase)
{
    // A question mark takes exactly one character: in "ac.txt" it uses up the c, and the pattern's
    // own c then meets the dot and fails. A star may take nothing, but the dot in "*.*" is
    // literal, so "noext" does not match. The whole name has to be used up, which is why "xaYbZ"
    // fails on its last letter.
    const struct {
        const char* pattern;
        const char* name;
        bool matches;
    } cases[] = {
        {"*.SCP", "x.scp", true},
        {"*.scp", "PUMP.SCP", true},
        {"*.scp", "x.scpx", false},
        {"*.net", "net", false},
        {"a?c.*", "ABC.txt", true},
        {"a?c.*", "ac.txt", false},
        {"*", "", true},
        {"*.*", "noext", false},
        {"*a*b", "xaYaZb", true},
        {"*a*b", "xaYbZ", false},
        {"", "", true},
        {"", "x", false},
        {"plant.net", "Plant.NET", true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(MatchesFilePattern(c.pattern, c.name), c.matches) << c.pattern << " / " << c.name;
}

TEST(FileFilters, EntriesPairTextsWithTheirPatterns)
{
    // Cut at the bars this gives five parts, so two pairs and a text without patterns, which is
    // dropped. Patterns are cut at semicolons and lose the space around them, but keep their case.
    std::vector<FileFilterEntry> e = ParseFileFilter("Scripts (*.scp)|*.scp|Text|*.txt; *.LOG|Dangling");
    ASSERT_EQ(e.size(), 2u);
    EXPECT_EQ(e[0].text, "Scripts (*.scp)");
    EXPECT_EQ(e[0].patterns, (std::vector<std::string>{"*.scp"}));
    EXPECT_EQ(e[1].patterns, (std::vector<std::string>{"*.txt", "*.LOG"}));
    EXPECT_TRUE(ParseFileFilter("").empty());
    EXPECT_TRUE(ParseFileFilter("Only text").empty());

    // Entries count from 1, so index 2 is "Text". Index 0 and index 9 fall back to "Scripts",
    // which is why x.scp matches there.
    const std::string filter = "Scripts|*.SCP|Text|*.txt;*.log";
    const struct {
        int index;
        const char* name;
        bool matches;
    } cases[] = {
        {1, "/work/Pump.scp", true}, {1, "/work/pump.txt", false}, {2, "/a/B.LOG", true},
        {2, "x.scp", false},         {0, "x.scp", true},           {9, "x.scp", true}, // outside: the first entry
        {1, "/dir.scp/file", false},                                                   // only the name counts
    };
    for (const auto& c : cases)
        EXPECT_EQ(MatchesFileFilter(filter, c.index, c.name), c.matches) << c.index << " " << c.name;
    // An empty filter hides nothing.
    EXPECT_TRUE(MatchesFileFilter("", 1, "anything"));
}

TEST(FileFolders, SplitAtSlashes)
{
    // A leading slash becomes a part of its own, which keeps absolute paths apart from relative
    // ones; doubled and trailing slashes add no empty parts.
    const struct {
        const char* path;
        std::vector<std::string> parts;
    } cases[] = {
        {"../Quorbus Server", {"..", "Quorbus Server"}},
        {"/usr//lib/", {"/", "usr", "lib"}},
        {"", {}},
        {"a\\b", {"a\\b"}}, // a backslash is part of a name
        {"/", {"/"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SplitFolder(c.path), c.parts) << c.path;
}

TEST(FileFolders, RelativeFoldersStartAtTheWorkingFolder)
{
    // The working folder belongs to the whole process, so it is kept here and put back before the
    // scratch folders are removed.
    char saved[PATH_MAX];
    ASSERT_NE(::getcwd(saved, sizeof saved), nullptr);
    // mkdtemp writes the final name over the X characters, so this has to be a writable array.
    char tmpl[] = "/tmp/qbfolderXXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    const std::string root = tmpl;
    const std::string work = root + "/Vistrel";
    ASSERT_EQ(::mkdir(work.c_str(), 0700), 0);
    ASSERT_EQ(::chdir(work.c_str()), 0);
    // The answer is worked out from the text: ".." takes off Vistrel and "Quorbus Server" is
    // added, although no such folder was made.
    EXPECT_EQ(ResolveFolder("../Quorbus Server"), root + "/Quorbus Server");
    EXPECT_EQ(ResolveFolder("."), work);
    EXPECT_EQ(ResolveFolder("./a/../b"), work + "/b");
    EXPECT_EQ(ResolveFolder("/a/b/../c/./d/"), "/a/c/d");
    // Going up from the root stays at the root.
    EXPECT_EQ(ResolveFolder("/../.."), "/");
    ASSERT_EQ(::chdir(saved), 0);
    ::rmdir(work.c_str());
    ::rmdir(root.c_str());
}

TEST(FileNames, TheDefaultExtensionGoesOnNamesWithoutOne)
{
    // A dot in the extension setting is not doubled, a dot in a folder name does not count as an
    // extension, and an empty name stays empty instead of becoming ".net".
    const struct {
        const char* name;
        const char* ext;
        const char* out;
    } cases[] = {
        {"pump", "net", "pump.net"},
        {"pump", ".net", "pump.net"},
        {"pump.cfg", "net", "pump.cfg"},
        {"/dir.v2/pump", "net", "/dir.v2/pump.net"},
        {"pump", "", "pump"},
        {"", "net", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(WithDefaultExt(c.name, c.ext), c.out) << c.name;
}

TEST(FileDialogs, WithoutAServiceTheDialogCancels)
{
    // No scripted service is plugged in for this test, so Execute has nothing to ask and must
    // leave FileName as it was.
    TOpenDialog dialog;
    dialog.FileName = "kept";
    EXPECT_FALSE(dialog.Execute());
    EXPECT_EQ(dialog.FileName, "kept");
}

// GoogleTest builds a new fixture for each test, so the scripted service is plugged in before
// SetUp and taken out after TearDown, when it also reports answers that were not used.
class ScriptedDialog : public ::testing::Test {
protected:
    void SetUp() override
    {
        char tmpl[] = "/tmp/qbdialogXXXXXX";
        ASSERT_NE(::mkdtemp(tmpl), nullptr);
        dir = tmpl;
        // The unnamed stream closes at the end of the statement, so the file is on disk before a
        // dialog looks for it.
        std::ofstream(dir + "/x.scp") << "x";
    }
    void TearDown() override
    {
        ::unlink((dir + "/x.scp").c_str());
        ::rmdir(dir.c_str());
    }
    std::string dir;
    vcltest::ScriptedFileDialogs files;
};

TEST_F(ScriptedDialog, TheRequestCarriesEverySettingAndTheChoiceComesBack)
{
    TOpenDialog dialog;
    dialog.Title = "Open Application";
    dialog.Filter = "Application Scripts|*.SCP|All|*.*";
    dialog.FilterIndex = 1;
    dialog.DefaultExt = "scp";
    dialog.InitialDir = dir;
    dialog.Options = ofFileMustExist | ofHideReadOnly | ofExtensionDifferent;
    // A relative name is joined to InitialDir, giving dir/x.scp. It passes the "*.SCP" filter
    // because case is ignored, and passes ofFileMustExist because SetUp made the file.
    files.Answer("x.scp");
    ASSERT_TRUE(dialog.Execute());
    EXPECT_EQ(dialog.FileName, dir + "/x.scp");
    ASSERT_EQ(files.log.size(), 1u);
    const FileDialogRequest& r = files.log[0];
    EXPECT_FALSE(r.save);
    EXPECT_EQ(r.title, "Open Application");
    EXPECT_EQ(r.filter, "Application Scripts|*.SCP|All|*.*");
    EXPECT_EQ(r.filterIndex, 1);
    EXPECT_EQ(r.defaultExt, "scp");
    EXPECT_EQ(r.initialDir, dir);
    EXPECT_EQ(r.options, ofFileMustExist | ofHideReadOnly); // the dialog's own flag is not passed in

    // A cancelled dialog must leave the earlier FileName alone, so a caller can keep using it.
    files.Cancel();
    dialog.FileName = "before";
    EXPECT_FALSE(dialog.Execute());
    EXPECT_EQ(dialog.FileName, "before");
}

TEST_F(ScriptedDialog, ASaveGetsTheDefaultExtension)
{
    TSaveDialog dialog;
    dialog.Filter = "Configuration|*.cfg";
    dialog.DefaultExt = "cfg";
    dialog.InitialDir = dir;
    // The name becomes dir/pump and then dir/pump.cfg before the filter is checked. The file does
    // not exist, which a save allows.
    files.Answer("pump");
    ASSERT_TRUE(dialog.Execute());
    EXPECT_EQ(dialog.FileName, dir + "/pump.cfg");
    EXPECT_TRUE(files.log.at(0).save);
}

} // namespace
