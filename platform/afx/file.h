#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/afx/object.h"

namespace afx {

// A file reached by a POSIX descriptor. Read returns fewer bytes only at the end of the file; Read,
// Write and Seek throw CFileException when the system refuses them. Not thread-safe.
class CFile : public CObject {
public:
    AFX_DECLARE_DYNAMIC(CFile)
    enum OpenFlags : unsigned {
        modeRead = 0x0,
        modeWrite = 0x1,
        modeReadWrite = 0x2,
        modeCreate = 0x1000,
        modeNoTruncate = 0x2000,
    };
    enum SeekPosition { begin = 0, current = 1, end = 2 };

    CFile() = default;
    ~CFile() override;
    CFile(const CFile&) = delete;
    CFile& operator=(const CFile&) = delete;

    // False (with the cause in *error when given) when the file cannot be opened.
    virtual bool Open(const std::string& path, unsigned flags, class CFileException* error = nullptr);
    virtual std::size_t Read(void* buffer, std::size_t count);
    virtual void Write(const void* buffer, std::size_t count);
    virtual std::uint64_t Seek(std::int64_t offset, SeekPosition from);
    virtual std::uint64_t GetLength() const;
    virtual void Flush() {}
    virtual void Close();
    const std::string& GetFilePath() const { return m_path; }

protected:
    int m_fd = -1;
    std::string m_path;
};

// A file in memory: writes grow it, reads take from the current position.
class CMemFile : public CFile {
public:
    AFX_DECLARE_DYNAMIC(CMemFile)
    CMemFile() = default;
    explicit CMemFile(std::vector<std::uint8_t> bytes) : m_data(std::move(bytes)) {}

    bool Open(const std::string&, unsigned, class CFileException* = nullptr) override { return true; }
    std::size_t Read(void* buffer, std::size_t count) override;
    void Write(const void* buffer, std::size_t count) override;
    std::uint64_t Seek(std::int64_t offset, SeekPosition from) override;
    std::uint64_t GetLength() const override { return m_data.size(); }
    void Close() override {}

    const std::vector<std::uint8_t>& Data() const { return m_data; }

private:
    std::vector<std::uint8_t> m_data;
    std::size_t m_pos = 0;
};

} // namespace afx
