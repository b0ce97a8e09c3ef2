/*
 * Keeps two maps in step: atom to spelling and count, and lower-cased name to atom. Add and Delete
 * change both together, while Find and Name only read.
 */
#include "platform/session/atomtable.h"

namespace session {

namespace {

std::string Key(std::string_view name)
{
    std::string k(name);
    for (char& c : k) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return k;
}

} // namespace

// A known name gains a reference and keeps its first spelling, even when the table is full.
std::uint16_t AtomTable::Add(std::string_view name)
{
    if (name.empty() || name.size() > kMaxName) {
        return 0;
    }
    std::string k = Key(name);
    if (auto it = m_byKey.find(k); it != m_byKey.end()) {
        ++m_atoms[it->second].refs;
        return it->second;
    }
    constexpr std::uint32_t kSpan = 0x10000u - kFirst;
    if (m_atoms.size() >= kSpan) {
        return 0;
    }
    // Next free value, wrapping inside the range.
    while (m_atoms.count(static_cast<std::uint16_t>(m_next)) != 0) {
        m_next = m_next + 1 > 0xFFFFu ? kFirst : m_next + 1;
    }
    auto atom = static_cast<std::uint16_t>(m_next);
    m_next = m_next + 1 > 0xFFFFu ? kFirst : m_next + 1;
    m_atoms[atom] = Entry{std::string(name), 1};
    m_byKey[std::move(k)] = atom;
    return atom;
}

std::uint16_t AtomTable::Find(std::string_view name) const
{
    if (name.empty() || name.size() > kMaxName) {
        return 0;
    }
    auto it = m_byKey.find(Key(name));
    return it == m_byKey.end() ? 0 : it->second;
}

bool AtomTable::Name(std::uint16_t atom, std::string* name) const
{
    auto it = m_atoms.find(atom);
    if (it == m_atoms.end()) {
        return false;
    }
    if (name) {
        *name = it->second.spelling;
    }
    return true;
}

bool AtomTable::Delete(std::uint16_t atom)
{
    auto it = m_atoms.find(atom);
    if (it == m_atoms.end()) {
        return false;
    }
    if (--it->second.refs == 0) {
        // The stored spelling folds to the key Add used. It must be read before the entry holding
        // it is erased.
        m_byKey.erase(Key(it->second.spelling));
        m_atoms.erase(it);
    }
    return true;
}

} // namespace session
