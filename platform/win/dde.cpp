/*
 * Packs two values into one LPARAM and splits them again. The message picks the layout, 32-bit
 * halves or 16-bit words, so both directions must be given the same message.
 */
#include "platform/win/dde.h"

namespace win {

namespace {

bool IsPacked(UINT msg)
{
    return msg == WM_DDE_ACK || msg == WM_DDE_ADVISE || msg == WM_DDE_DATA || msg == WM_DDE_POKE;
}

} // namespace

LPARAM PackDDElParam(UINT msg, UINT_PTR low, UINT_PTR high)
{
    if (!IsPacked(msg)) {
        return MAKELPARAM(static_cast<WORD>(low), static_cast<WORD>(high));
    }
    // Masking stops high bits of low from spilling into the other half: low 1 and high 2 give
    // 0x200000001.
    auto lo = static_cast<std::uint64_t>(low & 0xFFFFFFFFu);
    auto hi = static_cast<std::uint64_t>(high & 0xFFFFFFFFu);
    return static_cast<LPARAM>(lo | (hi << 32));
}

bool UnpackDDElParam(UINT msg, LPARAM lParam, UINT_PTR* low, UINT_PTR* high)
{
    auto v = static_cast<std::uint64_t>(lParam);
    UINT_PTR lo = 0;
    UINT_PTR hi = 0;
    if (IsPacked(msg)) {
        lo = static_cast<UINT_PTR>(v & 0xFFFFFFFFu);
        hi = static_cast<UINT_PTR>(v >> 32);
    } else {
        lo = LOWORD(static_cast<std::uintptr_t>(v));
        hi = HIWORD(static_cast<std::uintptr_t>(v));
    }
    if (low) {
        *low = lo;
    }
    if (high) {
        *high = hi;
    }
    return true;
}

bool FreeDDElParam(UINT, LPARAM) { return true; }

LPARAM ReuseDDElParam(LPARAM lParam, UINT msgIn, UINT msgOut, UINT_PTR low, UINT_PTR high)
{
    // Released under the incoming message, since the answer may use another layout.
    FreeDDElParam(msgIn, lParam);
    return PackDDElParam(msgOut, low, high);
}

} // namespace win
