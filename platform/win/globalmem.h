#pragma once

// Shareable global memory: a block any process of the session can lock, read, write and free,
// whoever allocated it. GlobalLock gives this process's view of the bytes; what was written
// becomes visible to others when the last lock of this process is released. Blocks start zeroed.

#include "platform/win/types.h"

#include <cstddef>

namespace win {

inline constexpr UINT GMEM_FIXED = 0x0000;
inline constexpr UINT GMEM_MOVEABLE = 0x0002;
inline constexpr UINT GMEM_ZEROINIT = 0x0040;
inline constexpr UINT GMEM_DDESHARE = 0x2000;
inline constexpr UINT GHND = GMEM_MOVEABLE | GMEM_ZEROINIT;

// 0 when size is 0 or too large (16 MiB at most).
HGLOBAL GlobalAlloc(UINT flags, std::size_t size);
// The bytes (valid until the matching GlobalUnlock); nullptr for an unknown block.
void* GlobalLock(HGLOBAL block);
// True while this process still holds a lock; false once released (or when it was not locked).
bool GlobalUnlock(HGLOBAL block);
// 0 on success; the handle itself for an unknown (or already freed) block.
HGLOBAL GlobalFree(HGLOBAL block);
// 0 for an unknown block.
std::size_t GlobalSize(HGLOBAL block);

} // namespace win
