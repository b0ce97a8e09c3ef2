/*
 * Works out where the session folder, its socket and its lock are, and which program serves it.
 * DefaultDir only chooses a name; PrepareDir creates the folder or checks it, and must succeed
 * before a broker is started there. BrokerProgram searches from the most specific place to the
 * most general and gives an empty string when nothing fits. No state is kept: the environment is
 * read anew on each call.
 */
#include "platform/session/paths.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace session {

namespace {

// The regular-file test matters because folders usually carry execute permission too.
bool Executable(const std::string& p)
{
    struct stat st {};
    return ::stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(p.c_str(), X_OK) == 0;
}

std::string SelfDir()
{
    char buf[4096];
    ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) {
        return {};
    }
    // readlink adds no terminating NUL, so the length it returned sets the end of the string.
    std::string p(buf, static_cast<std::size_t>(n));
    auto slash = p.rfind('/');
    return slash == std::string::npos ? std::string() : p.substr(0, slash);
}

constexpr const char* kProgram = "quorbus-session";

} // namespace

std::string DefaultDir()
{
    if (const char* d = std::getenv("QB_SESSION_DIR"); d && *d) {
        return d;
    }
    if (const char* x = std::getenv("XDG_RUNTIME_DIR"); x && *x) {
        return std::string(x) + "/quorbus-session";
    }
    const char* tmp = std::getenv("TMPDIR");
    std::string shared = std::string(tmp && *tmp ? tmp : "/tmp") + "/quorbus-session-" + std::to_string(::getuid());
    // Anyone may create that name first; a folder that is not the user's own is passed over for
    // one in the home folder, which nobody else can take.
    struct stat st {};
    // lstat does not follow links, so a symbolic link under this name is passed over even if it
    // leads to a folder of the user's. If nothing is there yet the name is free, and PrepareDir
    // creates it.
    if (::lstat(shared.c_str(), &st) != 0 || (S_ISDIR(st.st_mode) && st.st_uid == ::getuid())) {
        return shared;
    }
    const char* home = std::getenv("HOME");
    if (!home || !*home) {
        if (passwd* pw = ::getpwuid(::getuid())) {
            home = pw->pw_dir;
        }
    }
    // With no home folder known, the shared name is returned after all, and PrepareDir's checks
    // then decide.
    return home && *home ? std::string(home) + "/.quorbus-session" : shared;
}

// The result must fit a Unix socket address: on Linux that leaves 95 characters for dir, as
// "/broker.sock" takes 12 of the 107.
std::string SocketPath(const std::string& dir) { return dir + "/broker.sock"; }

std::string LockPath(const std::string& dir) { return dir + "/broker.lock"; }

bool PrepareDir(const std::string& dir, std::string* error)
{
    // An existing folder is no error, so two clients starting together both get through. Only the
    // last part of the path is created; a missing parent fails here.
    if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
        *error = "cannot create " + dir + ": " + std::strerror(errno);
        return false;
    }
    struct stat st {};
    if (::lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        *error = dir + " is not a folder";
        return false;
    }
    if (st.st_uid != ::getuid()) {
        *error = dir + " belongs to another user";
        return false;
    }
    // Needed for folders that existed with a wider mode, and for a umask that took bits from the
    // mkdir mode.
    if ((st.st_mode & 0777) != 0700 && ::chmod(dir.c_str(), 0700) != 0) {
        *error = "cannot set the mode of " + dir;
        return false;
    }
    return true;
}

std::string BrokerProgram()
{
    if (const char* p = std::getenv("QB_SESSION_BROKER"); p && *p) {
        // A value that is set but not executable gives an empty result and no further search, so a
        // wrong setting is reported instead of hidden by another broker.
        return Executable(p) ? std::string(p) : std::string();
    }
    std::string dir = SelfDir();
    if (!dir.empty()) {
        if (Executable(dir + "/" + kProgram)) {
            return dir + "/" + kProgram;
        }
        // A build tree: the program sits in platform/session/ of the build folder.
        std::string up = dir;
        // Tries the program's own folder and then its parents, six at most. From /b/tests/unit it
        // looks below /b/tests/unit, /b/tests and /b; the root itself is not tried.
        for (int i = 0; i < 6 && !up.empty(); ++i) {
            std::string candidate = up + "/platform/session/" + kProgram;
            if (Executable(candidate)) {
                return candidate;
            }
            auto slash = up.rfind('/');
            up = slash == std::string::npos || slash == 0 ? std::string() : up.substr(0, slash);
        }
    }
    if (const char* path = std::getenv("PATH")) {
        std::string all(path);
        std::size_t start = 0;
        while (start <= all.size()) {
            auto end = all.find(':', start);
            std::string d = all.substr(start, end == std::string::npos ? std::string::npos : end - start);
            // Empty entries are skipped: "/usr/bin::/bin" gives "/usr/bin", an empty part and
            // "/bin".
            if (!d.empty() && Executable(d + "/" + kProgram)) {
                return d + "/" + kProgram;
            }
            if (end == std::string::npos) {
                break;
            }
            start = end + 1;
        }
    }
    return {};
}

} // namespace session
