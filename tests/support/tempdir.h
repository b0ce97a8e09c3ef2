#pragma once

#include <string>

namespace testsupport {

// A new, empty folder under /tmp, removed with everything in it on destruction. The constructor
// throws std::runtime_error when the folder cannot be made. Not copyable.
class TempDir {
public:
    explicit TempDir(const std::string& prefix = "qbtest");
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& Path() const { return m_path; }
    // The path of `name` in the folder.
    std::string File(const std::string& name) const { return m_path + "/" + name; }
    // Writes `text` to `name` in the folder, replacing it.
    void Write(const std::string& name, const std::string& text) const;

private:
    std::string m_path;
};

} // namespace testsupport
