/*
 * Gives one file interface two backings: CFile works on a POSIX descriptor, CMemFile on a buffer
 * with its own position. CFile turns system errors into CFileException through CauseOf; Open alone
 * can report a failure by its return value instead. A negative m_fd means closed.
 */
#include "platform/afx/file.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/afx/exception.h"

namespace afx {

AFX_IMPLEMENT_DYNAMIC(CFile, CObject)
AFX_IMPLEMENT_DYNAMIC(CMemFile, CFile)

namespace {
CFileException::Cause CauseOf(int err)
{
    switch (err) {
    case ENOENT: return CFileException::fileNotFound;
    case EACCES:
    case EPERM: return CFileException::accessDenied;
    case ENOSPC: return CFileException::diskFull;
    default: return CFileException::genericException;
    }
}
} // namespace

CFile::~CFile()
{
    // Closes without checking the result, since a destructor must not throw; call Close to learn
    // of a late write error.
    if (m_fd >= 0)
        ::close(m_fd);
}

bool CFile::Open(const std::string& path, unsigned flags, CFileException* error)
{
    // A file still open is closed first, and an error from that is thrown, not returned through
    // error.
    Close();
    int oflags = O_CLOEXEC;
    if (flags & modeReadWrite)
        oflags |= O_RDWR;
    else if (flags & modeWrite)
        oflags |= O_WRONLY;
    else
        oflags |= O_RDONLY;
    // modeCreate also opens an existing file, and empties it unless modeNoTruncate is given.
    if (flags & modeCreate) {
        oflags |= O_CREAT;
        if (!(flags & modeNoTruncate))
            oflags |= O_TRUNC;
    }
    int fd = ::open(path.c_str(), oflags, 0666);
    if (fd < 0) {
        if (error)
            *error = CFileException(CauseOf(errno), errno, path);
        return false;
    }
    m_fd = fd;
    m_path = path;
    return true;
}

std::size_t CFile::Read(void* buffer, std::size_t count)
{
    auto* p = static_cast<char*>(buffer);
    std::size_t done = 0;
    // One read may deliver less than asked: for 10 bytes it may bring 4, then 6. The loop goes on
    // until count is reached or the file ends, so a short result means end of file.
    while (done < count) {
        ssize_t n = ::read(m_fd, p + done, count - done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            throw CFileException(CauseOf(errno), errno, m_path);
        }
        if (n == 0)
            break;
        done += static_cast<std::size_t>(n);
    }
    return done;
}

void CFile::Write(const void* buffer, std::size_t count)
{
    const auto* p = static_cast<const char*>(buffer);
    std::size_t done = 0;
    while (done < count) {
        ssize_t n = ::write(m_fd, p + done, count - done);
        if (n < 0) {
            // A signal arrived before anything was written; the same part is tried again.
            if (errno == EINTR)
                continue;
            throw CFileException(CauseOf(errno), errno, m_path);
        }
        done += static_cast<std::size_t>(n);
    }
}

std::uint64_t CFile::Seek(std::int64_t offset, SeekPosition from)
{
    int whence = from == begin ? SEEK_SET : from == current ? SEEK_CUR : SEEK_END;
    off_t r = ::lseek(m_fd, static_cast<off_t>(offset), whence);
    if (r < 0)
        throw CFileException(CauseOf(errno), errno, m_path);
    return static_cast<std::uint64_t>(r);
}

std::uint64_t CFile::GetLength() const
{
    struct stat st {};
    if (::fstat(m_fd, &st) != 0)
        throw CFileException(CauseOf(errno), errno, m_path);
    return static_cast<std::uint64_t>(st.st_size);
}

void CFile::Close()
{
    if (m_fd >= 0) {
        int fd = m_fd;
        // Cleared before closing, so that if this throws, the destructor does not close a
        // descriptor number that may already belong to another file.
        m_fd = -1;
        if (::close(fd) != 0 && errno != EINTR)
            throw CFileException(CauseOf(errno), errno, m_path);
    }
}

std::size_t CMemFile::Read(void* buffer, std::size_t count)
{
    // With 10 bytes held and the position at 8, a request for 5 gives 2. A position at or past the
    // end gives 0.
    std::size_t n = m_pos < m_data.size() ? std::min(count, m_data.size() - m_pos) : 0;
    if (n)
        std::memcpy(buffer, m_data.data() + m_pos, n);
    m_pos += n;
    return n;
}

void CMemFile::Write(const void* buffer, std::size_t count)
{
    // Writing 5 bytes at position 8 of 10 grows the data to 13; bytes beyond the written part are
    // kept.
    if (m_pos + count > m_data.size())
        m_data.resize(m_pos + count);
    // With a count of 0 the buffer may be null, which memcpy does not allow.
    if (count)
        std::memcpy(m_data.data() + m_pos, buffer, count);
    m_pos += count;
}

std::uint64_t CMemFile::Seek(std::int64_t offset, SeekPosition from)
{
    std::int64_t base = from == begin     ? 0
                        : from == current ? static_cast<std::int64_t>(m_pos)
                                          : static_cast<std::int64_t>(m_data.size());
    // With 10 bytes held, -3 from the end gives 7. A target past the end is accepted, and the data
    // grows only at the next write; one before the start throws and leaves the position unchanged.
    std::int64_t target = base + offset;
    if (target < 0)
        throw CFileException(CFileException::genericException, EINVAL);
    m_pos = static_cast<std::size_t>(target);
    return m_pos;
}

} // namespace afx
