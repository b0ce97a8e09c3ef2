#include "platform/session/atomtable.h"

namespace session {

namespace {

std::string key(std::string_view name)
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

std::uint16_t AtomTable::Add(std::string_view name)
{
    if (name.empty() || name.size() > kMaxName) {
        return 0;
    }
    std::string k = key(name);
    if (auto it = byKey_.find(k); it != byKey_.end()) {
        ++atoms_[it->second].refs;
        return it->second;
    }
    constexpr std::uint32_t kSpan = 0x10000u - kFirst;
    if (atoms_.size() >= kSpan) {
        return 0;
    }
    // Next free value, wrapping inside the range.
    while (atoms_.count(static_cast<std::uint16_t>(next_)) != 0) {
        next_ = next_ + 1 > 0xFFFFu ? kFirst : next_ + 1;
    }
    auto atom = static_cast<std::uint16_t>(next_);
    next_ = next_ + 1 > 0xFFFFu ? kFirst : next_ + 1;
    atoms_[atom] = Entry{std::string(name), 1};
    byKey_[std::move(k)] = atom;
    return atom;
}

std::uint16_t AtomTable::Find(std::string_view name) const
{
    if (name.empty() || name.size() > kMaxName) {
        return 0;
    }
    auto it = byKey_.find(key(name));
    return it == byKey_.end() ? 0 : it->second;
}

bool AtomTable::Name(std::uint16_t atom, std::string* name) const
{
    auto it = atoms_.find(atom);
    if (it == atoms_.end()) {
        return false;
    }
    *name = it->second.spelling;
    return true;
}

bool AtomTable::Delete(std::uint16_t atom)
{
    auto it = atoms_.find(atom);
    if (it == atoms_.end()) {
        return false;
    }
    if (--it->second.refs == 0) {
        byKey_.erase(key(it->second.spelling));
        atoms_.erase(it);
    }
    return true;
}

} // namespace session
