/*
 * Forwards atom calls to the shared store and adapts its results to the return values and buffers
 * callers expect.
 */
#include "platform/win/atom.h"

#include "platform/win/sharedstore.h"

#include <algorithm>
#include <cstring>

namespace win {

using detail::Store;

ATOM GlobalAddAtom(std::string_view name) { return Store()->AddAtom(std::string(name)); }

ATOM GlobalFindAtom(std::string_view name) { return Store()->FindAtom(std::string(name)); }

UINT GlobalGetAtomName(ATOM atom, char* buffer, int size)
{
    std::string name;
    if (size <= 0 || !buffer || !Store()->AtomName(atom, &name)) {
        return 0;
    }
    // One byte is kept for the NUL: size 4 copies "abc" from "abcdef" and returns 3.
    std::size_t n = std::min(name.size(), static_cast<std::size_t>(size - 1));
    std::memcpy(buffer, name.data(), n);
    buffer[n] = '\0';
    return static_cast<UINT>(n);
}

std::string GlobalGetAtomName(ATOM atom)
{
    std::string name;
    return Store()->AtomName(atom, &name) ? name : std::string();
}

// The store's true becomes 0, so a non-zero result means failure.
ATOM GlobalDeleteAtom(ATOM atom) { return Store()->DeleteAtom(atom) ? 0 : atom; }

} // namespace win
