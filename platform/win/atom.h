#pragma once

// Global atoms: names shared by every process of the session, compared without regard to case,
// reference counted (each Add needs one Delete), the first spelling kept, at most 255 bytes.

#include "platform/win/types.h"

#include <string>
#include <string_view>

namespace win {

// A new reference to the name's atom; 0 for an empty or oversized name.
ATOM GlobalAddAtom(std::string_view name);
// The atom of the name without adding a reference; 0 when none.
ATOM GlobalFindAtom(std::string_view name);
// Copies at most size - 1 bytes and a NUL; returns the bytes copied, 0 for an unknown atom.
UINT GlobalGetAtomName(ATOM atom, char* buffer, int size);
// The whole name; empty for an unknown atom.
std::string GlobalGetAtomName(ATOM atom);
// Drops one reference: 0 on success, the atom itself when it is unknown.
ATOM GlobalDeleteAtom(ATOM atom);

} // namespace win
