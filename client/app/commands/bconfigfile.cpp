/*
 * Reads and splits configuration text, and replaces such a file in one step. WriteLine only
 * gathers text in memory; Commit writes it to the temporary file opened by the constructor,
 * flushes it and renames it over the target. The descriptor m_fd tells the state: zero or more
 * means the temporary file is still to be committed or removed, -1 means it is finished with.
 */
#include "client/app/commands/bconfigfile.h"

#include "platform/vcl/exception.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string_view>

namespace client {

namespace {

// Takes the reason as a number because later calls, such as close, may change errno.
[[noreturn]] void RaiseFileError(const char* what, const std::string& path, int reason)
{
    throw vcl::Exception(std::string(what) + " \"" + path + "\". " + std::strerror(reason));
}

} // namespace

std::string TBConfigFile::ReadText(const std::string& path)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        RaiseFileError("Cannot open file", path, errno);
    std::string text;
    char buf[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n == 0)
            break;
        if (n < 0) {
            // A signal interrupted the read before any data came; it is simply repeated.
            if (errno == EINTR)
                continue;
            const int reason = errno;
            ::close(fd);
            RaiseFileError("Cannot read file", path, reason);
        }
        text.append(buf, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return text;
}

void TBConfigFile::Parse(const std::string& text, const std::string& fileName, std::vector<std::string>& names,
                         std::vector<std::string>& values)
{
    int lineNumber = 0;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = text.find('\n', start);
        // A view into text, not a copy; the last line may lack its line feed and then runs to the
        // end.
        std::string_view line(text.data() + start, (end == std::string::npos ? text.size() : end) - start);
        start = end == std::string::npos ? text.size() : end + 1;
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        if (line.empty())
            continue;
        ++lineNumber;
        const std::size_t tab = line.find('\t');
        if (tab == std::string_view::npos || tab == 0)
            throw vcl::Exception("Syntax error in configuration file " + fileName + "; line " +
                                 std::to_string(lineNumber) + ".");
        // Only the first TAB separates, so a value may hold more of them: "A", TAB, "1", TAB, "2"
        // gives the name "A" and a value with one TAB inside.
        names.emplace_back(line.substr(0, tab));
        // The length limit cuts a longer value without an error. A TAB at the end of the line
        // gives an empty value.
        values.emplace_back(line.substr(tab + 1, kMaxValue));
    }
}

TBConfigFile::TBConfigFile(const std::string& path) : m_path(path)
{
    // Shared by all objects in the process, so two files open for the same path get different
    // temporary names.
    static unsigned counter = 0;
    for (int attempt = 0; attempt < 100 && m_fd < 0; ++attempt) {
        m_temp = path + ".~" + std::to_string(::getpid()) + "-" + std::to_string(++counter);
        // O_EXCL makes the open fail if the name exists, so a leftover file is never overwritten;
        // the loop then tries the next number. Being beside the target keeps both on one file
        // system, which rename needs.
        m_fd = ::open(m_temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (m_fd < 0 && errno != EEXIST)
            RaiseFileError("Cannot create file", path, errno);
    }
    if (m_fd < 0)
        RaiseFileError("Cannot create file", path, EEXIST);
    struct stat old {};
    if (::stat(path.c_str(), &old) == 0 && S_ISREG(old.st_mode))
        (void)::fchmod(m_fd, old.st_mode & 07777); // the replaced file's permissions
}

TBConfigFile::~TBConfigFile()
{
    if (m_fd >= 0) {
        ::close(m_fd);
        ::unlink(m_temp.c_str());
    }
}

void TBConfigFile::WriteLine(const std::string& name, const std::string& value)
{
    m_contents += name;
    m_contents += '\t';
    m_contents += value;
    m_contents += "\r\n";
}

void TBConfigFile::Commit()
{
    if (m_fd < 0)
        throw vcl::Exception("Cannot write file \"" + m_path + "\".");
    std::string_view rest = m_contents;
    int reason = 0;
    while (!rest.empty()) {
        const ssize_t n = ::write(m_fd, rest.data(), rest.size());
        if (n < 0) {
            if (errno == EINTR)
                continue;
            reason = errno;
            break;
        }
        // write may take fewer bytes than asked for; the loop goes on with the rest.
        rest.remove_prefix(static_cast<std::size_t>(n));
    }
    // Flushed before the rename, so that the new name does not come to stand for data not yet on
    // disk.
    if (reason == 0 && ::fsync(m_fd) != 0)
        reason = errno;
    if (::close(m_fd) != 0 && reason == 0)
        reason = errno;
    // The descriptor is given up even if close failed. The destructor then leaves it alone, and a
    // second Commit raises.
    m_fd = -1;
    if (reason == 0 && std::rename(m_temp.c_str(), m_path.c_str()) != 0)
        reason = errno;
    if (reason != 0) {
        ::unlink(m_temp.c_str());
        RaiseFileError("Cannot write file", m_path, reason);
    }
}

} // namespace client
