/*
 * Makes a uniquely named folder, writes files into it and deletes the whole tree on destruction.
 */
#include "tests/support/tempdir.h"

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <stdlib.h>
#include <vector>

namespace testsupport {

TempDir::TempDir(const std::string& prefix)
{
    std::string tmpl = "/tmp/" + prefix + "-XXXXXX";
    // mkdtemp replaces the X characters in place, so it needs a writable, null-terminated copy.
    std::vector<char> buffer(tmpl.begin(), tmpl.end());
    buffer.push_back('\0');
    if (!::mkdtemp(buffer.data()))
        throw std::runtime_error("cannot make a folder from " + tmpl);
    m_path = buffer.data();
}

TempDir::~TempDir()
{
    // The error_code overload reports failure without throwing from the destructor.
    std::error_code ignored;
    std::filesystem::remove_all(m_path, ignored);
}

void TempDir::Write(const std::string& name, const std::string& text) const
{
    std::ofstream(File(name), std::ios::binary | std::ios::trunc) << text;
}

} // namespace testsupport
