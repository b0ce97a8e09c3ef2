// qbreg set [--dword] KEY NAME VALUE | qbreg get KEY NAME
// KEY starts with its root (HKEY_LOCAL_MACHINE or HKLM, HKEY_CURRENT_USER or HKCU); NAME "@" or ""
// is the key's default value. Exit status 0 done, 1 refused by the store, 2 bad use.

#include "platform/win/registry.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace {

// Returns the exit status for bad use, so that callers can end with "return Usage()".
int Usage()
{
    std::fprintf(stderr, "usage: qbreg set [--dword] KEY NAME VALUE\n"
                         "       qbreg get KEY NAME\n"
                         "KEY: HKEY_LOCAL_MACHINE\\... or HKEY_CURRENT_USER\\... (HKLM, HKCU)\n"
                         "NAME: a value name, or @ for the default value\n");
    return 2;
}

// Splits at the first backslash and compares the root without regard to case: "hklm\Software\X"
// gives HKEY_LOCAL_MACHINE and "Software\X". A key with no backslash is all root and leaves rest
// empty. On false, rest has been written but root has not.
bool SplitRoot(const std::string& key, win::HKEY* root, std::string* rest)
{
    const std::size_t slash = key.find('\\');
    std::string head = key.substr(0, slash);
    // toupper is undefined for negative values, so a char goes through unsigned char first.
    for (auto& c : head)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    *rest = slash == std::string::npos ? std::string() : key.substr(slash + 1);
    if (head == "HKEY_LOCAL_MACHINE" || head == "HKLM")
        *root = win::HKEY_LOCAL_MACHINE;
    else if (head == "HKEY_CURRENT_USER" || head == "HKCU")
        *root = win::HKEY_CURRENT_USER;
    else
        return false;
    return true;
}

// Names the store's file for this root in the message, then returns the exit status for a refusal.
int Fail(const char* what, win::LSTATUS status, win::HKEY root)
{
    std::fprintf(stderr, "qbreg: %s failed (error %d) in %s\n", what, static_cast<int>(status),
                 win::RegistryFilePath(root).c_str());
    return 1;
}

// The result may point into name, so it is good only while that string lives unchanged.
const char* ValueName(const std::string& name) { return name == "@" ? "" : name.c_str(); }

// Takes its own copy of the arguments because it removes the flag, which counts only in first
// place. The number is parsed before the key is created, so a bad one leaves the store untouched.
int Set(std::vector<std::string> args)
{
    bool dword = false;
    if (!args.empty() && args[0] == "--dword") {
        dword = true;
        args.erase(args.begin());
    }
    if (args.size() != 3)
        return Usage();
    win::HKEY root = 0;
    std::string path;
    if (!SplitRoot(args[0], &root, &path))
        return Usage();
    win::DWORD number = 0;
    if (dword) {
        char* end = nullptr;
        // strtoull reports overflow through errno and does not clear it on success, so an old
        // error must be wiped first.
        errno = 0;
        // Base 0 lets the prefix choose: "16", "0x10" and "020" all store 16.
        unsigned long long n = std::strtoull(args[2].c_str(), &end, 0);
        // strtoull negates a number with a minus sign in unsigned arithmetic instead of refusing
        // it, so the sign is tested separately. Trailing characters leave *end non-zero.
        if (args[2].empty() || *end || errno || n > 0xFFFFFFFFull || args[2][0] == '-')
            return Usage();
        number = static_cast<win::DWORD>(n);
    }
    win::HKEY key = 0;
    win::LSTATUS s = win::RegCreateKeyEx(root, path.c_str(), 0, nullptr, win::REG_OPTION_NON_VOLATILE, win::KEY_WRITE,
                                         nullptr, &key, nullptr);
    if (s != win::ERROR_SUCCESS)
        return Fail("creating the key", s, root);
    // A number is stored as its four bytes in memory order; a string is stored with its
    // terminating null, so "abc" has size 4.
    if (dword)
        s = win::RegSetValueEx(key, ValueName(args[1]), 0, win::REG_DWORD, reinterpret_cast<const win::BYTE*>(&number),
                               sizeof number);
    else
        s = win::RegSetValueEx(key, ValueName(args[1]), 0, win::REG_SZ,
                               reinterpret_cast<const win::BYTE*>(args[2].c_str()),
                               static_cast<win::DWORD>(args[2].size() + 1));
    // The key is closed whether or not the write succeeded; s still holds the write's status.
    win::RegCloseKey(key);
    return s == win::ERROR_SUCCESS ? 0 : Fail("writing the value", s, root);
}

int Get(const std::vector<std::string>& args)
{
    if (args.size() != 2)
        return Usage();
    win::HKEY root = 0;
    std::string path;
    if (!SplitRoot(args[0], &root, &path))
        return Usage();
    win::HKEY key = 0;
    win::LSTATUS s = win::RegOpenKeyEx(root, path.c_str(), 0, win::KEY_READ, &key);
    if (s != win::ERROR_SUCCESS)
        return Fail("opening the key", s, root);
    win::DWORD type = 0;
    win::DWORD size = 0;
    // Asks for the type and size alone, so that the buffer can be made to fit before the second
    // call reads the data.
    s = win::RegQueryValueEx(key, ValueName(args[1]), nullptr, &type, nullptr, &size);
    std::string data(size, '\0');
    if (s == win::ERROR_SUCCESS)
        s = win::RegQueryValueEx(key, ValueName(args[1]), nullptr, &type, reinterpret_cast<win::BYTE*>(data.data()),
                                 &size);
    win::RegCloseKey(key);
    if (s != win::ERROR_SUCCESS)
        return Fail("reading the value", s, root);
    // Get prints a number in decimal, even if it was given to Set in hexadecimal.
    if (type == win::REG_DWORD) {
        win::DWORD n = 0;
        std::memcpy(&n, data.data(), sizeof n);
        std::printf("%u\n", static_cast<unsigned>(n));
    } else {
        std::printf("%s\n", data.c_str());
    }
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    // Must come before the vector below, whose range starts at argv + 2 and would run backwards
    // with no command.
    if (argc < 2)
        return Usage();
    std::vector<std::string> args(argv + 2, argv + argc);
    std::string_view command = argv[1];
    if (command == "set")
        return Set(std::move(args));
    if (command == "get")
        return Get(args);
    return Usage();
}
