/*
 * Keeps each block as a zero-filled byte vector in a map keyed by handle, so a pointer from Read
 * or Bytes stays valid while other blocks come and go.
 */
#include "platform/session/blocktable.h"

#include <algorithm>

namespace session {

std::uint32_t BlockTable::Alloc(std::uint32_t size)
{
    if (size == 0 || size > kMaxSize) {
        return 0;
    }
    std::uint32_t h = m_next;
    // Handles step by four from kFirstHandle: 0x40000000, then 0x40000004.
    m_next += 4;
    m_blocks[h].assign(size, 0);
    return h;
}

const std::vector<std::uint8_t>* BlockTable::Read(std::uint32_t handle) const
{
    auto it = m_blocks.find(handle);
    return it == m_blocks.end() ? nullptr : &it->second;
}

std::vector<std::uint8_t>* BlockTable::Bytes(std::uint32_t handle)
{
    auto it = m_blocks.find(handle);
    return it == m_blocks.end() ? nullptr : &it->second;
}

bool BlockTable::Write(std::uint32_t handle, const std::uint8_t* data, std::size_t n)
{
    auto it = m_blocks.find(handle);
    if (it == m_blocks.end()) {
        return false;
    }
    // The shorter length wins: 10 bytes into a 4-byte block copy 4, and 2 bytes leave its last 2
    // unchanged.
    std::copy_n(data, std::min(n, it->second.size()), it->second.begin());
    return true;
}

bool BlockTable::Free(std::uint32_t handle) { return m_blocks.erase(handle) != 0; }

std::uint32_t BlockTable::Size(std::uint32_t handle) const
{
    auto it = m_blocks.find(handle);
    return it == m_blocks.end() ? 0 : static_cast<std::uint32_t>(it->second.size());
}

} // namespace session
