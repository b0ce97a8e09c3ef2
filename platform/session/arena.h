#pragma once

// The session arena: one shared memory file (a memfd the broker makes and hands to each client
// over its socket) holding the global atoms and the shareable blocks, so that adding an atom or
// locking a block costs no message to the broker. Atoms are case-insensitive and counted, the
// same number for every spelling in every process; a block handle names its place in the arena,
// so locking it in any process is a pointer into the shared mapping.
//
// Every table operation runs under one robust process-shared mutex: a process that dies holding
// it does not wedge the session (the next locker takes the lock over and goes on). Handles are
// peer input: one outside the heap, not on a live block, or whose header runs past the heap is
// refused. Thread-safe; the mapping lives as long as the Arena.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace session {

class Arena {
public:
    static constexpr std::uint64_t kSize = 512ull * 1024u * 1024u;
    static constexpr std::uint32_t kMaxBlock = 16u * 1024u * 1024u;
    static constexpr std::uint32_t kHandleBit = 0x80000000u;
    static constexpr std::size_t kMaxName = 255;
    // What one process may hold of what it made (atoms still alive, blocks not yet freed), so a
    // runaway client cannot lock the others out.
    static constexpr std::uint32_t kAtomsPerProcess = 4096;
    static constexpr std::uint64_t kBytesPerProcess = 256ull * 1024u * 1024u;

    // A new arena (the broker's). Null with a reason.
    static std::unique_ptr<Arena> Create(std::string* error);
    // Maps an arena received from the broker; takes the descriptor. Null when it is not one.
    static std::unique_ptr<Arena> Attach(int fd, std::string* error);
    ~Arena();
    Arena(const Arena&) = delete;
    Arena& operator=(const Arena&) = delete;

    int Fd() const { return m_fd; }
    static bool IsBlockHandle(std::uint32_t handle) { return (handle & kHandleBit) != 0; }

    // 0 for an empty or oversized name or a full table.
    std::uint16_t AddAtom(std::string_view name);
    std::uint16_t FindAtom(std::string_view name);
    // name may be null. False for an unknown atom.
    bool AtomName(std::uint32_t atom, std::string* name);
    bool DeleteAtom(std::uint32_t atom);

    // 0 when size is 0, above kMaxBlock, or the arena is full. The bytes start zeroed.
    std::uint32_t Alloc(std::uint32_t size);
    bool Free(std::uint32_t handle);
    // 0 for a handle that is not a live block.
    std::uint32_t Size(std::uint32_t handle);
    // The block's bytes in this process's mapping; null for a handle that is not a live block.
    std::uint8_t* Data(std::uint32_t handle, std::uint32_t* size = nullptr);

    // How many window-gone notices the broker sent to the client of each slot (1..kNoticeSlots;
    // the broker gives each client one with the hello), so a client can tell without a system
    // call whether it has handled every notice sent before now. Other slots count nothing.
    static constexpr std::uint32_t kNoticeSlots = 1024;
    void ResetNotices(std::uint32_t slot);
    void CountNotice(std::uint32_t slot);
    std::uint32_t Notices(std::uint32_t slot) const;

    std::uint32_t AtomCount();
    std::uint32_t BlockCount();
    // Places in the atom index left by deleted atoms (tests: they must not pile up).
    std::uint32_t AtomIndexTombstones();

    // Takes the lock and keeps it (tests of a process that dies holding it).
    void HoldLock();
    // Tests of bad handles: the arena's raw bytes.
    std::uint8_t* Base() const { return m_base; }

private:
    struct Header;
    struct Guard;
    Arena(int fd, std::uint8_t* base) : m_fd(fd), m_base(base) {}
    Header& H() const;
    // This process's entry in the table of makers (under the lock); null when the table is full
    // (then nothing is counted for it).
    std::uint32_t MakerSlot();
    // The offset of a live block's header, 0 when the handle names none.
    std::uint64_t BlockAt(std::uint32_t handle) const;

    int m_fd;
    std::uint8_t* m_base;
    std::uint32_t m_makerSlot = 0; // where MakerSlot found this process last (under the lock)
};

} // namespace session
