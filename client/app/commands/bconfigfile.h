#pragma once

// The configuration file and the text report on disk: one item a line, name, TAB, value, CR LF.
// Reading takes LF or CR LF, skips empty lines (they do not count as lines) and keeps at most
// 256 characters of a value. Writing goes to a temporary file beside the target that Commit
// renames over it; one freed without Commit is removed, so a failed save keeps the old file.
// Failures raise vcl::Exception with the file's name and the system's reason. Any one thread.

#include <string>
#include <vector>

namespace client {

class TBConfigFile {
public:
    static constexpr std::size_t kMaxValue = 256;

    // The whole file.
    static std::string ReadText(const std::string& path);
    // Appends every line's name and value; a line without TAB or with an empty name raises
    // "Syntax error in configuration file <fileName>; line <n>." (n counts the non-empty lines).
    static void Parse(const std::string& text, const std::string& fileName, std::vector<std::string>& names,
                      std::vector<std::string>& values);

    // Makes the temporary file.
    explicit TBConfigFile(const std::string& path);
    ~TBConfigFile();
    TBConfigFile(const TBConfigFile&) = delete;
    TBConfigFile& operator=(const TBConfigFile&) = delete;

    void WriteLine(const std::string& name, const std::string& value);
    // Writes, flushes and renames the temporary file over the target.
    void Commit();
    const std::string& Contents() const { return m_contents; }

private:
    std::string m_path;
    std::string m_temp;
    int m_fd = -1;
    std::string m_contents;
};

} // namespace client
