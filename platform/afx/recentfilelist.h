#pragma once

// The recent-file list: at most N paths, newest first, kept in the profile section "Recent File
// List" as "File1".."FileN". User-interface thread only.

#include "platform/afx/profilestore.h"

#include <cstddef>
#include <string>
#include <vector>

namespace afx {

class CRecentFileList {
public:
    CRecentFileList(const CProfileStore& profile, std::size_t size, std::string section = "Recent File List",
                    std::string entryFormat = "File%d");

    std::size_t GetMaxSize() const { return m_size; }
    std::size_t GetSize() const { return m_paths.size(); }
    const std::string& operator[](std::size_t index) const { return m_paths.at(index); }
    const std::vector<std::string>& Paths() const { return m_paths; }

    // Moves the path to the front (it appears once); the oldest falls off a full list.
    void Add(const std::string& path);
    void Remove(std::size_t index);
    // The menu text of an entry: "&<n> " and the path's file name.
    std::string GetDisplayName(std::size_t index) const;

    // Entries that are missing or empty in the store are skipped.
    void ReadList();
    void WriteList() const;

private:
    std::string Entry(std::size_t index) const;

    const CProfileStore& m_profile;
    std::size_t m_size;
    std::string m_section;
    std::string m_entryFormat;
    std::vector<std::string> m_paths;
};

} // namespace afx
