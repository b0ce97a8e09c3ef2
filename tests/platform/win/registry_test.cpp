// The registry store: its file format, reads, writes, failures, and two processes on one file.

#include "platform/win/registry.h"
#include "platform/win/win.h"
#include "tests/support/tempdir.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>

using namespace win;

namespace {

namespace fs = std::filesystem;

// Gives each test its own folder and points both registry roots at files inside it through
// environment variables, so no test touches the real store or another test's data. The usual path
// is raw text into the machine file, a call through the public API, then a look at the result
// either through that API or as raw file text. The static helpers open and close their own handle
// on each call, so nothing carries over between them but the files. The user file's folder is not
// created here, so the first write under HKEY_CURRENT_USER has to create it.
class Registry : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_temp = std::make_unique<testsupport::TempDir>("qbreg");
        m_dir = m_temp->Path();
        m_user = m_dir + "/user/user.reg";
        m_machine = m_dir + "/machine.reg";
        ::setenv("QB_REGISTRY_USER", m_user.c_str(), 1);
        ::setenv("QB_REGISTRY_MACHINE", m_machine.c_str(), 1);
    }
    void TearDown() override
    {
        ::unsetenv("QB_REGISTRY_USER");
        ::unsetenv("QB_REGISTRY_MACHINE");
        // Goes last, so that by the time the folder object is gone neither variable names a path
        // inside it.
        m_temp.reset();
    }

    // The stream is a temporary: it closes at the end of the statement, so the text is on disk
    // before the next registry call reads it. Earlier content is replaced.
    void WriteMachine(const std::string& text) { std::ofstream(m_machine) << text; }
    // A file that cannot be opened reads as an empty string, so an absent file and an empty one
    // look the same to the caller.
    static std::string Read(const std::string& file)
    {
        std::ifstream in(file);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }

    // The value as text ("dword:N" for a number), or "error N".
    static std::string Query(HKEY root, const char* key, const char* name)
    {
        HKEY h = 0;
        LSTATUS s = RegOpenKeyEx(root, key, 0, KEY_READ, &h);
        if (s != ERROR_SUCCESS)
            return "error " + std::to_string(s);
        DWORD type = 0;
        // Holds any value the tests store. A longer one would come back as an error text, not cut
        // short.
        BYTE data[512];
        DWORD size = sizeof data;
        s = RegQueryValueEx(h, name, nullptr, &type, data, &size);
        // Closed before the status is looked at, so a failed query does not leave the handle open.
        // A missing key and a missing value both end as "error 2", ERROR_FILE_NOT_FOUND.
        RegCloseKey(h);
        if (s != ERROR_SUCCESS)
            return "error " + std::to_string(s);
        if (type == REG_DWORD)
            return "dword:" + std::to_string(*reinterpret_cast<DWORD*>(data));
        // The stored size counts the closing NUL, which is dropped here: "text" is stored as 5
        // bytes and returned as 4 characters.
        return std::string(reinterpret_cast<char*>(data), size - 1);
    }

    // Joins the names with commas in enumeration order. "missing" means the key could not be
    // opened, while an empty string means it exists and has no sub-keys.
    static std::string SubKeys(HKEY root, const char* key)
    {
        HKEY h = 0;
        if (RegOpenKeyEx(root, key, 0, KEY_READ, &h) != ERROR_SUCCESS)
            return "missing";
        std::string names;
        char name[256];
        for (DWORD i = 0;; ++i) {
            // Must be reset on each round, because the call overwrites it with the name's length
            // without the NUL. After "Other" it holds 5, and "Alpha", which needs 6, would then
            // fail with ERROR_MORE_DATA.
            DWORD size = sizeof name;
            LSTATUS s = RegEnumKeyEx(h, i, name, &size);
            if (s != ERROR_SUCCESS) {
                // Running past the last index is the only accepted end; any other status fails the
                // test but still leaves the loop, so the handle gets closed.
                EXPECT_EQ(s, ERROR_NO_MORE_ITEMS);
                break;
            }
            EXPECT_EQ(size, std::strlen(name));
            names += names.empty() ? "" : ",";
            names += name;
        }
        RegCloseKey(h);
        return names;
    }

    // Creates the key when it is absent, so callers need no setup. A failed ASSERT returns from
    // this helper only; the calling test carries on.
    static void Set(HKEY root, const char* key, const char* name, const std::string& text)
    {
        HKEY h = 0;
        ASSERT_EQ(RegCreateKeyEx(root, key, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &h, nullptr), ERROR_SUCCESS);
        // One byte more than the text, because REG_SZ data includes its NUL.
        EXPECT_EQ(RegSetValueEx(h, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                                static_cast<DWORD>(text.size() + 1)),
                  ERROR_SUCCESS);
        RegCloseKey(h);
    }
    static void SetNumber(HKEY root, const char* key, const char* name, DWORD n)
    {
        HKEY h = 0;
        ASSERT_EQ(RegCreateKeyEx(root, key, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &h, nullptr), ERROR_SUCCESS);
        EXPECT_EQ(RegSetValueEx(h, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&n), sizeof n), ERROR_SUCCESS);
        RegCloseKey(h);
    }

    std::unique_ptr<testsupport::TempDir> m_temp;
    std::string m_dir, m_user, m_machine;
};

// One store text shared by several tests, which depend on its order and spelling. It mixes good
// lines with a CRLF ending, a loose line before any section, an unclosed string, a number with a
// non-hex digit, one with nine digits and a header without its bracket. Alpha has no section of
// its own and exists only as a step on the path to Deep.
const char* const kStoreText = "Windows Registry Editor Version 5.00\n"
                               "Left=1\n"
                               "[SOFTWARE\\Brenmar\\DDE Servers\\OrmixQuorbus]\r\n"
                               "@=\"/usr/local/bin/quorbus\"\n"
                               "\"Left\"=dword:00000075\n"
                               "; a comment\n"
                               "\"Quoted\"=\"say \\\"hi\\\" \\\\ there\"\n"
                               "\"Open\"=\"no end\n"
                               "\"Hex\"=hex:01,02\n"
                               "\"BadNumber\"=dword:0000007g\n"
                               "\"Long\"=dword:123456789\n"
                               "\"Trail\"=\"x\" junk\n"
                               "[software\\brenmar\\dde servers\\Other]\n"
                               "@=\"/opt/other\"\n"
                               "[SOFTWARE\\BRENMAR\\DDE SERVERS\\ORMIXQUORBUS]\n"
                               "\"left\"=dword:00000076\n"
                               "\"Added\"=\"later section\"\n"
                               "[broken\n"
                               "\"Lost\"=\"belongs nowhere\"\n"
                               "[SOFTWARE\\Brenmar\\DDE Servers\\Alpha\\Deep]\n"
                               "[SOFTWARE\\Brenmar\\Vistrel]\n";

struct ReadCase {
    const char* key;
    // Null and "" both ask for the key's default value, the one written as @ in the file.
    const char* name;
    const char* expected;
};

} // namespace

TEST_F(Registry, ReadsTheFileFormat)
{
    WriteMachine(kStoreText);
    // Expected texts are in Query's form, so the hex 76 of the later section shows as 7 * 16 + 6 =
    // 118. Extra backslashes at the start, middle or end of a path are ignored. An empty key is
    // the root itself, where the loose Left line must not turn up.
    const ReadCase cases[] = {
        {"SOFTWARE\\Brenmar\\DDE Servers\\OrmixQuorbus", "", "/usr/local/bin/quorbus"},
        {"SOFTWARE\\Brenmar\\DDE Servers\\OrmixQuorbus", nullptr, "/usr/local/bin/quorbus"},
        // A later section of the same key, in another spelling, replaces the value.
        {"software\\BRENMAR\\dde servers\\ormixquorbus", "LEFT", "dword:118"},
        {"SOFTWARE\\Brenmar\\DDE Servers\\OrmixQuorbus", "Added", "later section"},
        {"SOFTWARE\\Brenmar\\DDE Servers\\OrmixQuorbus", "Quoted", "say \"hi\" \\ there"},
        {"\\SOFTWARE\\\\Brenmar\\DDE Servers\\Other\\", "", "/opt/other"},
        // Garbage is skipped, and values after a broken header go nowhere.
        {"SOFTWARE\\Brenmar\\DDE Servers\\OrmixQuorbus", "Open", "error 2"},
        {"SOFTWARE\\Brenmar\\DDE Servers\\OrmixQuorbus", "Hex", "error 2"},
        {"SOFTWARE\\Brenmar\\DDE Servers\\OrmixQuorbus", "BadNumber", "error 2"},
        {"SOFTWARE\\Brenmar\\DDE Servers\\OrmixQuorbus", "Long", "error 2"},
        {"SOFTWARE\\Brenmar\\DDE Servers\\OrmixQuorbus", "Trail", "error 2"},
        {"SOFTWARE\\Brenmar\\Vistrel", "Lost", "error 2"},
        {"", "Left", "error 2"},
        {"broken", "Lost", "error 2"},
        {"SOFTWARE\\Brenmar\\Nowhere", "", "error 2"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Query(HKEY_LOCAL_MACHINE, c.key, c.name), c.expected) << c.key << " " << (c.name ? c.name : "(null)");
    // The user file does not exist here: that reads as an empty store, and the machine root's
    // values must not show through.
    EXPECT_EQ(Query(HKEY_CURRENT_USER, "SOFTWARE\\Brenmar\\DDE Servers\\OrmixQuorbus", ""), "error 2");
}

TEST_F(Registry, SubKeysEnumerateInTheOrderTheyFirstAppear)
{
    WriteMachine(kStoreText);
    // OrmixQuorbus has two sections but is listed once, in the spelling and place of the first.
    EXPECT_EQ(SubKeys(HKEY_LOCAL_MACHINE, "SOFTWARE\\Brenmar\\DDE Servers"), "OrmixQuorbus,Other,Alpha");
    EXPECT_EQ(SubKeys(HKEY_LOCAL_MACHINE, "software\\brenmar"), "DDE Servers,Vistrel");
    EXPECT_EQ(SubKeys(HKEY_LOCAL_MACHINE, ""), "SOFTWARE");
    // Deep has a header and no content, so it must open and give an empty list, not "missing".
    EXPECT_EQ(SubKeys(HKEY_LOCAL_MACHINE, "SOFTWARE\\Brenmar\\DDE Servers\\Alpha\\Deep"), "");

    HKEY h = 0;
    ASSERT_EQ(RegOpenKeyEx(HKEY_LOCAL_MACHINE, "SOFTWARE\\Brenmar\\DDE Servers", 0, KEY_READ, &h), ERROR_SUCCESS);
    char name[12];
    DWORD size = 12; // "OrmixQuorbus" needs 13 with its NUL
    EXPECT_EQ(RegEnumKeyEx(h, 0, name, &size), ERROR_MORE_DATA);
    char enough[13];
    size = 13;
    // The caller holds the index, so the same entry can be asked for again with a larger buffer
    // after the failure.
    EXPECT_EQ(RegEnumKeyEx(h, 0, enough, &size), ERROR_SUCCESS);
    EXPECT_STREQ(enough, "OrmixQuorbus");
    RegCloseKey(h);
}

TEST_F(Registry, QueriedSizesCountTheTextsNul)
{
    WriteMachine(kStoreText);
    HKEY h = 0;
    ASSERT_EQ(RegOpenKeyEx(HKEY_LOCAL_MACHINE, "SOFTWARE\\Brenmar\\DDE Servers\\OrmixQuorbus", 0, KEY_READ, &h),
              ERROR_SUCCESS);
    DWORD type = 0, size = 0;
    // A null buffer asks for the size alone and succeeds. The path has 22 characters, so the
    // answer is 23, which is also what sizeof gives for the literal.
    EXPECT_EQ(RegQueryValueEx(h, "", nullptr, &type, nullptr, &size), ERROR_SUCCESS);
    EXPECT_EQ(type, REG_SZ);
    EXPECT_EQ(size, sizeof "/usr/local/bin/quorbus");
    BYTE small[4];
    size = sizeof small;
    // With a 4-byte buffer the call fails, yet still reports the 23 bytes needed, so a caller can
    // allocate and retry.
    EXPECT_EQ(RegQueryValueEx(h, "", nullptr, &type, small, &size), ERROR_MORE_DATA);
    EXPECT_EQ(size, sizeof "/usr/local/bin/quorbus");
    EXPECT_EQ(RegQueryValueEx(h, "Left", nullptr, &type, nullptr, &size), ERROR_SUCCESS);
    EXPECT_EQ(type, REG_DWORD);
    EXPECT_EQ(size, 4u);
    RegCloseKey(h);
}

TEST_F(Registry, WritesAreReadBackAndTheFileKeepsItsOtherLines)
{
    WriteMachine(kStoreText);
    Set(HKEY_LOCAL_MACHINE, "software\\brenmar\\dde servers\\ormixquorbus", "", "/new/quorbus");
    SetNumber(HKEY_LOCAL_MACHINE, "SOFTWARE\\Brenmar\\DDE Servers\\OrmixQuorbus", "LEFT", 5);
    // The largest DWORD: it must come back as 4294967295, not as -1, and be written as ffffffff.
    SetNumber(HKEY_LOCAL_MACHINE, "SOFTWARE\\Brenmar\\Vistrel", "Top", 0xFFFFFFFFu);
    // Quotes, a backslash and both line-end characters in one value. The file is read line by
    // line, so a raw line break would split the value; it has to be escaped on writing and
    // restored on reading.
    Set(HKEY_LOCAL_MACHINE, "SOFTWARE\\Brenmar\\New\\Key", "Odd", "a \"q\" \\ b\nline two\r");

    EXPECT_EQ(Query(HKEY_LOCAL_MACHINE, "SOFTWARE\\Brenmar\\DDE Servers\\OrmixQuorbus", ""), "/new/quorbus");
    EXPECT_EQ(Query(HKEY_LOCAL_MACHINE, "SOFTWARE\\Brenmar\\DDE Servers\\OrmixQuorbus", "left"), "dword:5");
    EXPECT_EQ(Query(HKEY_LOCAL_MACHINE, "SOFTWARE\\Brenmar\\Vistrel", "top"), "dword:4294967295");
    EXPECT_EQ(Query(HKEY_LOCAL_MACHINE, "SOFTWARE\\Brenmar\\New\\Key", "Odd"), "a \"q\" \\ b\nline two\r");
    EXPECT_EQ(SubKeys(HKEY_LOCAL_MACHINE, "SOFTWARE\\Brenmar"), "DDE Servers,Vistrel,New");

    const std::string text = Read(m_machine);
    // Several of these lines hold nothing the reader accepts. They survive only if a write edits
    // the existing lines and does not rebuild the file from the parsed values.
    for (const char* kept : {"Windows Registry Editor Version 5.00\n", "; a comment\n", "\"Hex\"=hex:01,02\n",
                             "\"Open\"=\"no end\n", "[broken\n", "\"Quoted\"=\"say \\\"hi\\\" \\\\ there\"\n"})
        EXPECT_NE(text.find(kept), std::string::npos) << kept;
    // The last definition is replaced where it stands, in its own spelling.
    EXPECT_NE(text.find("\"left\"=dword:00000005\n\"Added\""), std::string::npos) << text;
    // The earlier Left in the first section stays as it was, although the later section overrides
    // it when read.
    EXPECT_NE(text.find("\"Left\"=dword:00000075\n"), std::string::npos) << text;
    // The new value must land directly under its own header. Placed at the end of the file it
    // could fall into the section added for New\Key.
    EXPECT_NE(text.find("[SOFTWARE\\Brenmar\\Vistrel]\n\"Top\"=dword:ffffffff\n"), std::string::npos) << text;
}

TEST_F(Registry, CreateMakesTheKeysOnItsPathOnce)
{
    HKEY h = 0;
    DWORD disposition = 0;
    ASSERT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, "Software\\Brenmar\\Quorbus Server", 0, nullptr, 0, KEY_ALL_ACCESS,
                             nullptr, &h, &disposition),
              ERROR_SUCCESS);
    EXPECT_EQ(disposition, REG_CREATED_NEW_KEY);
    RegCloseKey(h);
    ASSERT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, "SOFTWARE\\brenmar\\QUORBUS SERVER", 0, nullptr, 0, KEY_ALL_ACCESS,
                             nullptr, &h, &disposition),
              ERROR_SUCCESS);
    // Differs only in letter case from the first path, so it has to find the same key.
    EXPECT_EQ(disposition, REG_OPENED_EXISTING_KEY);
    RegCloseKey(h);
    EXPECT_EQ(SubKeys(HKEY_CURRENT_USER, "software"), "Brenmar");
    // One header stands for the whole path: Software and Brenmar exist through it without sections
    // of their own, and the second create adds nothing.
    EXPECT_EQ(Read(m_user), "[Software\\Brenmar\\Quorbus Server]\n");

    // A handle's sub-key is relative to it; a value set on a root goes into the root's section.
    HKEY base = 0;
    // Brenmar has no header in the file, yet opens because a longer path runs through it.
    ASSERT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, "software\\brenmar", 0, KEY_ALL_ACCESS, &base), ERROR_SUCCESS);
    ASSERT_EQ(RegCreateKeyEx(base, "Vistrel", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &h, nullptr), ERROR_SUCCESS);
    RegCloseKey(h);
    RegCloseKey(base);
    SetNumber(HKEY_CURRENT_USER, "", "AtRoot", 3);
    EXPECT_EQ(SubKeys(HKEY_CURRENT_USER, "Software\\Brenmar"), "Quorbus Server,Vistrel");
    EXPECT_EQ(Query(HKEY_CURRENT_USER, "", "atroot"), "dword:3");
}

TEST_F(Registry, RefusalsAreReportedAndChangeNothing)
{
    WriteMachine(kStoreText);
    // Compared with the file at the end, so a refused call that still rewrote anything would show.
    const std::string before = Read(m_machine);
    HKEY h = 0;
    ASSERT_EQ(RegOpenKeyEx(HKEY_LOCAL_MACHINE, "SOFTWARE\\Brenmar", 0, KEY_READ, &h), ERROR_SUCCESS);
    DWORD n = 1;
    const auto* bytes = reinterpret_cast<const BYTE*>(&n);
    // The arguments are valid; the write is refused because the handle was opened with KEY_READ
    // only.
    EXPECT_EQ(RegSetValueEx(h, "x", 0, REG_DWORD, bytes, 4), ERROR_ACCESS_DENIED);
    RegCloseKey(h);
    // Every output pointer is null, so the stale handle has to be what gets reported.
    EXPECT_EQ(RegQueryValueEx(h, "x", nullptr, nullptr, nullptr, nullptr), ERROR_INVALID_HANDLE);
    EXPECT_EQ(RegCloseKey(h), ERROR_INVALID_HANDLE);

    // Opened with full access this time, so the refusals below come from the arguments and not
    // from missing rights.
    ASSERT_EQ(RegOpenKeyEx(HKEY_LOCAL_MACHINE, "SOFTWARE\\Brenmar", 0, KEY_ALL_ACCESS, &h), ERROR_SUCCESS);
    // A REG_DWORD must be exactly 4 bytes long; 2 is refused.
    EXPECT_EQ(RegSetValueEx(h, "x", 0, REG_DWORD, bytes, 2), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(RegSetValueEx(h, "x", 0, 3 /* binary */, bytes, 4), ERROR_INVALID_PARAMETER);
    HKEY other = 0;
    // One path part of 256 characters is too long for a key name, and that is reported as a bad
    // parameter, not as a missing key.
    EXPECT_EQ(RegOpenKeyEx(h, std::string(256, 'k').c_str(), 0, KEY_READ, &other), ERROR_INVALID_PARAMETER);
    RegCloseKey(h);
    EXPECT_EQ(RegOpenKeyEx(12345, "", 0, KEY_READ, &h), ERROR_INVALID_HANDLE);

    EXPECT_EQ(RegConnectRegistry("\\\\elsewhere", HKEY_LOCAL_MACHINE, &h), ERROR_BAD_NETPATH);
    // A null machine name means this computer, and the handle it returns serves as a root for the
    // open below.
    ASSERT_EQ(RegConnectRegistry(nullptr, HKEY_LOCAL_MACHINE, &h), ERROR_SUCCESS);
    EXPECT_EQ(SubKeys(HKEY_LOCAL_MACHINE, "SOFTWARE\\Brenmar\\DDE Servers\\Other"), "");
    HKEY sub = 0;
    EXPECT_EQ(RegOpenKeyEx(h, "SOFTWARE\\Brenmar\\DDE Servers\\Other", 0, KEY_READ, &sub), ERROR_SUCCESS);
    RegCloseKey(sub);
    RegCloseKey(h);
    EXPECT_EQ(Read(m_machine), before);
}

TEST_F(Registry, AFolderThatCannotBeWrittenIsAccessDenied)
{
    // Permission bits do not stop root, so the create would succeed and the expected error would
    // never come.
    if (::geteuid() == 0)
        GTEST_SKIP() << "root writes everywhere";
    fs::create_directory(m_dir + "/locked");
    // Read and execute without write: paths inside can still be looked up, but no file can be
    // created there.
    fs::permissions(m_dir + "/locked", fs::perms::owner_read | fs::perms::owner_exec);
    ::setenv("QB_REGISTRY_MACHINE", (m_dir + "/locked/machine.reg").c_str(), 1);
    HKEY h = 0;
    // EXPECT, not ASSERT, so that a failure still reaches the line that restores the permissions.
    EXPECT_EQ(RegCreateKeyEx(HKEY_LOCAL_MACHINE, "A", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &h, nullptr),
              ERROR_ACCESS_DENIED);
    // Deleting anything inside a folder needs write access to it, so the owner gets it back before
    // cleanup.
    fs::permissions(m_dir + "/locked", fs::perms::owner_all);
}

TEST_F(Registry, FilesFollowTheEnvironment)
{
    ::unsetenv("QB_REGISTRY_USER");
    ::unsetenv("QB_REGISTRY_MACHINE");
    ::setenv("XDG_CONFIG_HOME", m_dir.c_str(), 1);
    // The earlier tests used other paths in this same process, so the path has to be worked out
    // from the current environment on each call.
    EXPECT_EQ(RegistryFilePath(HKEY_CURRENT_USER), m_dir + "/quorbus/user.reg");
    EXPECT_EQ(RegistryFilePath(HKEY_LOCAL_MACHINE), "/etc/xdg/quorbus/machine.reg");
    // Only the user root is written, since the machine root now points at the system's own
    // /etc/xdg. The write also has to create the quorbus folder.
    SetNumber(HKEY_CURRENT_USER, "Software\\Brenmar\\Quorbus Server", "n", 1);
    EXPECT_TRUE(fs::exists(m_dir + "/quorbus/user.reg"));
    const char* home = std::getenv("HOME");
    ::unsetenv("XDG_CONFIG_HOME");
    // HOME may be unset, and a std::string cannot be built from null. Only the path is computed
    // here; nothing is written to the real home folder.
    if (home) {
        EXPECT_EQ(RegistryFilePath(HKEY_CURRENT_USER), std::string(home) + "/.config/quorbus/user.reg");
    }
}

namespace {

// Runs the script through sh and returns its exit code. The child has to see the fixture's
// variables, or it would work on other files than the test reads.
DWORD RunShell(const std::string& script)
{
    PROCESS_INFORMATION pi;
    std::string error;
    EXPECT_TRUE(CreateProcess("/bin/sh", {"-c", script}, "", &pi, &error)) << error;
    // The exit code is final only once the process has ended, so this must come before it is read.
    WaitForSingleObject(pi.hProcess, INFINITE);
    DWORD code = 0;
    GetExitCodeProcess(pi.hProcess, &code);
    CloseHandle(pi.hProcess);
    return code;
}

} // namespace

TEST_F(Registry, AnotherProcessSeesWhatWasWritten)
{
    const std::string qbreg = QB_TEST_QBREG;
    // Single quotes keep the shell from taking the backslashes and the space apart; @ names the
    // default value. No machine file exists yet, so the tool creates it.
    EXPECT_EQ(RunShell(qbreg + " set 'HKEY_LOCAL_MACHINE\\SOFTWARE\\Brenmar\\DDE Servers\\OrmixQuorbus' @ /usr/bin/q"),
              0u);
    EXPECT_EQ(RunShell(qbreg + " set --dword 'HKLM\\SOFTWARE\\Brenmar\\Vistrel' Left 0x75"), 0u);
    EXPECT_EQ(Query(HKEY_LOCAL_MACHINE, "SOFTWARE\\Brenmar\\DDE Servers\\OrmixQuorbus", ""), "/usr/bin/q");
    // Hex 75 is 7 * 16 + 5 = 117.
    EXPECT_EQ(Query(HKEY_LOCAL_MACHINE, "SOFTWARE\\Brenmar\\Vistrel", "Left"), "dword:117");

    Set(HKEY_CURRENT_USER, "Software\\Brenmar\\Quorbus Server\\Default Settings", "Mode", "text");
    const std::string out = m_dir + "/out";
    EXPECT_EQ(RunShell(qbreg + " get 'hkcu\\software\\brenmar\\quorbus server\\default settings' mode > " + out), 0u);
    EXPECT_EQ(Read(out), "text\n");

    // Exit code 2 marks a command line the tool cannot use. The lookup after the loop is well
    // formed but finds nothing, and gets 1.
    for (const char* bad : {" set", " set HKEY_NOWHERE\\x n v", " set --dword HKCU\\x n -1",
                            " set --dword HKCU\\x n 0x100000000", " frob"})
        EXPECT_EQ(RunShell(qbreg + bad + " 2>/dev/null"), 2u) << bad;
    EXPECT_EQ(RunShell(qbreg + " get 'HKCU\\Missing' n 2>/dev/null"), 1u);
}

TEST_F(Registry, TwoWritingProcessesLoseNothing)
{
    // Each process writes its own values, one process start per value; without the lock one
    // process's rewrite drops values the other added meanwhile.
    const std::string qbreg = QB_TEST_QBREG;
    constexpr int kEach = 25;
    // Builds one shell loop. The prefix and $i stand outside the quotes, so round 7 of "a" stores
    // the value a7 = 7; the first failing call ends the loop with status 1.
    auto loop = [&](const char* who) {
        return "for i in $(seq 1 " + std::to_string(kEach) + "); do " + qbreg + " set --dword 'HKCU\\Software\\Race' " +
               who + "$i $i || exit 1; done";
    };
    // Both loops run at once in background subshells. Waiting for each by its process id passes on
    // its status, so a failure in either makes the script fail; a bare wait would return 0.
    EXPECT_EQ(RunShell("(" + loop("a") + ") & a=$!; (" + loop("b") + ") & b=$!; wait $a && wait $b"), 0u);
    // Looks for all 50 values, a1 to a25 and b1 to b25; a single lost update shows up as "error 2"
    // under its name.
    for (int i = 1; i <= kEach; ++i) {
        for (const char* who : {"a", "b"}) {
            const std::string name = who + std::to_string(i);
            EXPECT_EQ(Query(HKEY_CURRENT_USER, "Software\\Race", name.c_str()), "dword:" + std::to_string(i));
        }
    }
    EXPECT_EQ(SubKeys(HKEY_CURRENT_USER, "Software"), "Race");
}
