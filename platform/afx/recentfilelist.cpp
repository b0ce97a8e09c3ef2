/*
 * Holds the list in memory as a vector without duplicates, newest at index 0. Add and Remove
 * change only the memory; ReadList and WriteList exchange it with the profile, so a caller writes
 * after a change it wants kept. Indexes start at 0, but stored entry names and menu numbers start
 * at 1.
 */
#include "platform/afx/recentfilelist.h"

#include <algorithm>
#include <cstdio>

namespace afx {

CRecentFileList::CRecentFileList(const CProfileStore& profile, std::size_t size, std::string section,
                                 std::string entryFormat)
    : m_profile(profile), m_size(size), m_section(std::move(section)), m_entryFormat(std::move(entryFormat))
{
}

void CRecentFileList::Add(const std::string& path)
{
    if (path.empty() || m_size == 0)
        return;
    // Erasing first makes a listed path move instead of repeat: adding B to A, B, C gives B, A, C.
    // The comparison is exact, so two spellings of one file are two entries.
    m_paths.erase(std::remove(m_paths.begin(), m_paths.end(), path), m_paths.end());
    m_paths.insert(m_paths.begin(), path);
    if (m_paths.size() > m_size)
        m_paths.resize(m_size);
}

void CRecentFileList::Remove(std::size_t index)
{
    // An index past the end is ignored here, whereas GetDisplayName throws through at().
    if (index < m_paths.size())
        m_paths.erase(m_paths.begin() + static_cast<std::ptrdiff_t>(index));
}

std::string CRecentFileList::GetDisplayName(std::size_t index) const
{
    const std::string& path = m_paths.at(index);
    const std::size_t slash = path.find_last_of('/');
    return "&" + std::to_string(index + 1) + " " + (slash == std::string::npos ? path : path.substr(slash + 1));
}

std::string CRecentFileList::Entry(std::size_t index) const
{
    char name[64];
    // The format must take exactly one int; index 0 with "File%d" gives "File1".
    std::snprintf(name, sizeof name, m_entryFormat.c_str(), static_cast<int>(index + 1));
    return name;
}

void CRecentFileList::ReadList()
{
    m_paths.clear();
    for (std::size_t i = 0; i < m_size; ++i) {
        std::string path = m_profile.GetProfileString(m_section, Entry(i));
        // Gaps and repeats close up: stored A, empty, A, B is read as A, B.
        if (!path.empty() && std::find(m_paths.begin(), m_paths.end(), path) == m_paths.end())
            m_paths.push_back(std::move(path));
    }
}

void CRecentFileList::WriteList() const
{
    // Every slot is written, so entries that fell off do not come back on the next read.
    for (std::size_t i = 0; i < m_size; ++i)
        m_profile.WriteProfileString(m_section, Entry(i), i < m_paths.size() ? m_paths[i] : std::string());
}

} // namespace afx
