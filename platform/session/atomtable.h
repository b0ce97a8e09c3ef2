#pragma once

// The global atom table: case-insensitive names (ASCII), reference counted, the first spelling kept.
// Atoms are 0xC000..0xFFFF; a deleted atom's value may be given out again later. Not thread-safe:
// the broker owns one, and a process without a session keeps one behind a mutex.

#include <cstdint>
#include <map>
#include <string>
#include <string_view>

namespace session {

class AtomTable {
public:
    static constexpr std::size_t kMaxName = 255;
    static constexpr std::uint16_t kFirst = 0xC000;

    // 0 for an empty or oversized name or a full table.
    std::uint16_t Add(std::string_view name);
    std::uint16_t Find(std::string_view name) const;
    // False for an unknown atom (name may be null: only whether it lives).
    bool Name(std::uint16_t atom, std::string* name) const;
    // Drops one reference; false for an unknown atom.
    bool Delete(std::uint16_t atom);
    std::size_t Count() const { return m_atoms.size(); }

private:
    struct Entry {
        std::string spelling;
        std::uint32_t refs = 0;
    };
    std::map<std::uint16_t, Entry> m_atoms;
    std::map<std::string, std::uint16_t> m_byKey;
    std::uint32_t m_next = kFirst;
};

} // namespace session
