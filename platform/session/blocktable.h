#pragma once

// Shareable memory blocks: a handle and its bytes. Any holder of the handle may read, write and
// free the block. Handles are never given out twice by one table. Not thread-safe (see AtomTable).

#include <cstdint>
#include <map>
#include <vector>

namespace session {

class BlockTable {
public:
    static constexpr std::uint32_t kMaxSize = 16u * 1024u * 1024u;
    static constexpr std::uint32_t kFirstHandle = 0x40000000u;

    // 0 when size is 0 or above kMaxSize. The bytes start zeroed.
    std::uint32_t Alloc(std::uint32_t size);
    const std::vector<std::uint8_t>* Read(std::uint32_t handle) const;
    // The bytes themselves (stable until Free), for a process that keeps its own table.
    std::vector<std::uint8_t>* Bytes(std::uint32_t handle);
    // Writes from offset 0, at most the block's size; false for an unknown handle.
    bool Write(std::uint32_t handle, const std::uint8_t* data, std::size_t n);
    bool Free(std::uint32_t handle);
    // 0 for an unknown handle.
    std::uint32_t Size(std::uint32_t handle) const;
    std::size_t Count() const { return m_blocks.size(); }

private:
    std::map<std::uint32_t, std::vector<std::uint8_t>> m_blocks;
    std::uint32_t m_next = kFirstHandle;
};

} // namespace session
