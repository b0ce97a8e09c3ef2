/*
 * Lays out one shared mapping as a header of tables followed by a heap, and serves atoms and
 * blocks from it under a robust process-shared mutex. Atoms sit in an array and are found by name
 * through an open-addressing index; blocks come from a free list per size class, or else from the
 * top of the heap. What a process makes is charged to its entry in the makers table, and the
 * charge goes when the atom's last reference or the block is dropped. The notice counters are
 * atomics and bypass the lock.
 */
#include "platform/session/arena.h"

#include <pthread.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

namespace session {

namespace {

constexpr std::uint32_t kMagic = 0x51424152;     // the arena's header
constexpr std::uint32_t kLiveBlock = 0x51424C4B; // a block in use
constexpr std::uint32_t kFreeBlock = 0x51424652; // a block on a free list
// 16384 atoms, so index entries (atom index + 1) run from 1 to 16384 and cannot collide with
// kEmpty or kTombstone.
constexpr std::uint32_t kAtoms = 0x10000u - 0xC000u;
constexpr std::uint16_t kFirstAtom = 0xC000;
constexpr std::uint32_t kSlots = 2 * kAtoms; // open addressing, at most half full
constexpr std::uint16_t kEmpty = 0;
constexpr std::uint16_t kTombstone = 0xFFFF;
// More dead places than this and the index is built again from the live atoms.
constexpr std::uint32_t kMaxTombstones = kSlots / 8;
constexpr int kClasses = 20; // 32 bytes .. 16 MiB
// Headers and class sizes are both multiples of 16, so every block offset is too, and offset >> 4
// loses nothing.
constexpr std::uint64_t kBlockHeader = 16;

// The name has no terminating NUL; length alone bounds it, and its 8 bits just hold kMaxName. An
// entry with refs 0 is free even though its old name is still there.
struct AtomSlot {
    std::uint32_t refs;
    std::uint16_t maker; // index into the makers + 1, 0 = not counted
    std::uint8_t length;
    char name[255];
};

constexpr std::uint32_t kMakers = 256;

// What one process is charged for: atoms it made that are still alive, and the requested bytes of
// its unfreed blocks.
struct Maker {
    std::int32_t pid;
    std::uint32_t atoms;
    std::uint64_t bytes;
};

struct BlockHeader {
    std::uint32_t magic;
    std::uint32_t size;
    std::uint32_t sizeClass;
    std::uint32_t nextFree; // free: offset >> 4 of the next free block of the class, 0 = none;
                            // live: the maker's index + 1, 0 = not counted
};
static_assert(sizeof(BlockHeader) == kBlockHeader);

char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Folds case exactly as Same does; if the two differed, spellings of one name would start at
// different places and become separate atoms.
std::uint32_t Hash(std::string_view name)
{
    std::uint32_t h = 2166136261u;
    for (char c : name) {
        h = (h ^ static_cast<std::uint8_t>(Lower(c))) * 16777619u;
    }
    return h;
}

bool Same(std::string_view a, const AtomSlot& s)
{
    if (a.size() != s.length) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (Lower(a[i]) != Lower(s.name[i])) {
            return false;
        }
    }
    return true;
}

std::uint64_t ClassBytes(std::uint32_t c) { return 32ull << c; }

// The smallest class that holds size: 100 passes 32 and 64 and gives class 2 (128 bytes). Callers
// keep size within kMaxBlock, which is exactly class 19, the last one.
std::uint32_t ClassOf(std::uint32_t size)
{
    std::uint32_t c = 0;
    while (ClassBytes(c) < size) {
        ++c;
    }
    return c;
}

} // namespace

// Sits at offset 0 of the mapping. Processes may map the arena at different addresses, so the
// tables hold indices and offsets, never pointers. Each process attached to one arena must agree
// on this layout.
struct Arena::Header {
    std::uint32_t magic;
    std::uint32_t ready;
    pthread_mutex_t mutex;
    std::uint32_t atomCount;
    std::uint32_t blockCount;
    std::uint32_t nextAtom;
    std::uint32_t tombstones; // dead places in the index
    std::uint64_t heapStart;
    std::uint64_t heapTop;
    std::uint32_t freeList[kClasses];
    Maker makers[kMakers];
    std::uint32_t notices[kNoticeSlots];
    AtomSlot atoms[kAtoms];
    std::uint16_t slots[kSlots];
};

// The lock, taken over from a holder that died: the tables are written so that each step leaves
// them usable, and the atom index, which the holder may have been rebuilding, is built again from
// the atoms; then the survivor marks the lock consistent and goes on.
struct Arena::Guard {
    explicit Guard(Header& h) : m(h.mutex)
    {
        // EOWNERDEAD still means the lock is held. Unlocking without marking it consistent would
        // make the mutex permanently unusable for everyone.
        if (pthread_mutex_lock(&m) == EOWNERDEAD) {
            Reindex(h);
            pthread_mutex_consistent(&m);
        }
    }
    ~Guard() { pthread_mutex_unlock(&m); }

    // The index from the live atoms alone (under the lock).
    static void Reindex(Header& h)
    {
        std::memset(h.slots, 0, sizeof h.slots);
        h.tombstones = 0;
        for (std::uint32_t i = 0; i < kAtoms; ++i) {
            const AtomSlot& a = h.atoms[i];
            if (a.refs == 0 || a.length == 0) {
                continue;
            }
            std::uint32_t slot = Hash(std::string_view(a.name, a.length)) % kSlots;
            // No name comparison is needed, since live atoms have distinct names. At most half the
            // places get filled, so an empty one turns up.
            while (h.slots[slot] != kEmpty) {
                slot = (slot + 1) % kSlots;
            }
            h.slots[slot] = static_cast<std::uint16_t>(i + 1);
        }
    }

    pthread_mutex_t& m;
};

Arena::Header& Arena::H() const { return *reinterpret_cast<Header*>(m_base); }

std::unique_ptr<Arena> Arena::Create(std::string* error)
{
    int fd = ::memfd_create("quorbus-arena", MFD_CLOEXEC);
    if (fd < 0 || ::ftruncate(fd, static_cast<off_t>(kSize)) != 0) {
        *error = std::string("cannot make the session arena: ") + std::strerror(errno);
        if (fd >= 0) {
            ::close(fd);
        }
        return nullptr;
    }
    void* p = ::mmap(nullptr, kSize, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (p == MAP_FAILED) {
        *error = "cannot map the session arena";
        ::close(fd);
        return nullptr;
    }
    // From here the Arena owns the descriptor and the mapping, and its destructor releases both.
    std::unique_ptr<Arena> a(new Arena(fd, static_cast<std::uint8_t*>(p)));
    Header& h = a->H();
    pthread_mutexattr_t attr;
    pthread_mutexattr_init(&attr);
    pthread_mutexattr_setpshared(&attr, PTHREAD_PROCESS_SHARED);
    // Robust makes a lock whose owner died return EOWNERDEAD to the next locker instead of
    // blocking it forever.
    pthread_mutexattr_setrobust(&attr, PTHREAD_MUTEX_ROBUST);
    pthread_mutex_init(&h.mutex, &attr);
    pthread_mutexattr_destroy(&attr);
    // Rounds up to a 4096-byte boundary: 5000 would become 8192. The tables need no clearing,
    // because a new memfd reads as zeros, and zero means a free atom, an empty index place and an
    // empty free list.
    h.heapStart = (sizeof(Header) + 4095) & ~std::uint64_t{4095};
    h.heapTop = h.heapStart;
    h.magic = kMagic;
    h.ready = 1;
    return a;
}

// Takes the descriptor on failure too: the early exits close it, and after the mapping is wrapped
// the destructor does.
std::unique_ptr<Arena> Arena::Attach(int fd, std::string* error)
{
    struct stat st {};
    // The size is checked before mapping because touching pages beyond the end of a shorter file
    // raises SIGBUS.
    if (::fstat(fd, &st) != 0 || static_cast<std::uint64_t>(st.st_size) != kSize) {
        *error = "the session arena has the wrong size";
        ::close(fd);
        return nullptr;
    }
    void* p = ::mmap(nullptr, kSize, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (p == MAP_FAILED) {
        *error = "cannot map the session arena";
        ::close(fd);
        return nullptr;
    }
    std::unique_ptr<Arena> a(new Arena(fd, static_cast<std::uint8_t*>(p)));
    if (a->H().magic != kMagic || a->H().ready != 1) {
        *error = "not a session arena";
        return nullptr;
    }
    return a;
}

void Arena::ResetNotices(std::uint32_t slot)
{
    if (slot >= 1 && slot <= kNoticeSlots) {
        std::atomic_ref<std::uint32_t>(H().notices[slot - 1]).store(0, std::memory_order_release);
    }
}

// Slots count from 1, and others are ignored. The release here pairs with the acquire in Notices,
// so a reader that sees the new count also sees what the counting thread wrote before it.
void Arena::CountNotice(std::uint32_t slot)
{
    if (slot >= 1 && slot <= kNoticeSlots) {
        std::atomic_ref<std::uint32_t>(H().notices[slot - 1]).fetch_add(1, std::memory_order_release);
    }
}

std::uint32_t Arena::Notices(std::uint32_t slot) const
{
    if (slot < 1 || slot > kNoticeSlots) {
        return 0;
    }
    return std::atomic_ref<std::uint32_t>(H().notices[slot - 1]).load(std::memory_order_acquire);
}

// Pointers handed out by Data die with the mapping. The mutex is not destroyed, as other processes
// may still be using it.
Arena::~Arena()
{
    ::munmap(m_base, kSize);
    ::close(m_fd);
}

namespace {

// This process's id, asked once (a forked child asks again).
std::atomic<std::int32_t> g_pid{0};

void ForgetPid() { g_pid.store(0, std::memory_order_relaxed); }

std::int32_t ThisProcess()
{
    // Relaxed order is enough: threads that race here store the same id.
    std::int32_t pid = g_pid.load(std::memory_order_relaxed);
    if (pid == 0) {
        // Registered once per process image; a forked child inherits both the handler and this
        // flag.
        static const bool registered = ::pthread_atfork(nullptr, nullptr, ForgetPid) == 0;
        (void)registered;
        pid = static_cast<std::int32_t>(::getpid());
        g_pid.store(pid, std::memory_order_relaxed);
    }
    return pid;
}

} // namespace

// Returns the entry's index + 1, or 0 when the table is full, and then the caller skips limits and
// charges. The caller must hold the lock.
std::uint32_t Arena::MakerSlot()
{
    Header& h = H();
    const std::int32_t pid = ThisProcess();
    // The pid is compared as well because a forked child inherits m_makerSlot but needs an entry
    // of its own.
    if (m_makerSlot != 0 && h.makers[m_makerSlot - 1].pid == pid) {
        return m_makerSlot; // still ours: a free entry is taken by another only when it counts nothing
    }
    std::uint32_t free = 0;
    for (std::uint32_t i = 0; i < kMakers; ++i) {
        Maker& m = h.makers[i];
        if (m.pid == pid) {
            m_makerSlot = i + 1;
            return m_makerSlot;
        }
        // An entry that still counts something is not reused even if its process is gone: its
        // atoms and blocks still name it, and releasing them would lower the new owner's counts.
        // The scan goes on after finding a free entry, since this process may have one further
        // along.
        if (free == 0 && (m.pid == 0 || (m.atoms == 0 && m.bytes == 0))) {
            free = i + 1;
        }
    }
    if (free != 0) {
        h.makers[free - 1] = Maker{pid, 0, 0};
    }
    m_makerSlot = free;
    return free;
}

// An existing name only gains a reference, so neither the full table nor the process limit can
// refuse it. A new atom stays charged to its maker until the last reference goes, whoever drops
// it.
std::uint16_t Arena::AddAtom(std::string_view name)
{
    if (name.empty() || name.size() > kMaxName) {
        return 0;
    }
    Header& h = H();
    Guard g(h);
    std::uint32_t slot = Hash(name) % kSlots;
    std::int64_t reuse = -1;
    for (std::uint32_t probe = 0; probe < kSlots; ++probe, slot = (slot + 1) % kSlots) {
        std::uint16_t s = h.slots[slot];
        if (s == kEmpty) {
            break;
        }
        if (s == kTombstone) {
            // The first dead place is remembered for reuse, but probing continues because the name
            // may lie beyond it.
            reuse = reuse < 0 ? slot : reuse;
            continue;
        }
        AtomSlot& a = h.atoms[s - 1];
        if (a.refs > 0 && Same(name, a)) {
            ++a.refs;
            return static_cast<std::uint16_t>(kFirstAtom + s - 1);
        }
    }
    if (h.atomCount >= kAtoms) {
        return 0;
    }
    std::uint32_t maker = MakerSlot();
    if (maker != 0 && h.makers[maker - 1].atoms >= kAtomsPerProcess) {
        return 0;
    }
    // The search starts after the last atom given out, so a deleted atom's number is not handed
    // out again at once. nextAtom may equal kAtoms, hence the modulo.
    std::uint32_t index = h.nextAtom % kAtoms;
    while (h.atoms[index].refs != 0) {
        index = (index + 1) % kAtoms;
    }
    h.nextAtom = index + 1;
    AtomSlot& a = h.atoms[index];
    a.length = static_cast<std::uint8_t>(name.size());
    std::memcpy(a.name, name.data(), name.size());
    a.maker = static_cast<std::uint16_t>(maker);
    if (maker != 0) {
        ++h.makers[maker - 1].atoms;
    }
    a.refs = 1;
    // Published in the index last: a holder that dies before this leaves only an unused slot.
    h.slots[reuse >= 0 ? static_cast<std::uint32_t>(reuse) : slot] = static_cast<std::uint16_t>(index + 1);
    if (reuse >= 0 && h.tombstones > 0) {
        --h.tombstones;
    }
    ++h.atomCount;
    return static_cast<std::uint16_t>(kFirstAtom + index);
}

// Adds no reference, so the atom may be deleted by another process right after this returns.
std::uint16_t Arena::FindAtom(std::string_view name)
{
    if (name.empty() || name.size() > kMaxName) {
        return 0;
    }
    Header& h = H();
    Guard g(h);
    std::uint32_t slot = Hash(name) % kSlots;
    for (std::uint32_t probe = 0; probe < kSlots; ++probe, slot = (slot + 1) % kSlots) {
        std::uint16_t s = h.slots[slot];
        if (s == kEmpty) {
            return 0;
        }
        // Dead places are stepped over; stopping at one would hide names that were placed past it.
        if (s != kTombstone && h.atoms[s - 1].refs > 0 && Same(name, h.atoms[s - 1])) {
            return static_cast<std::uint16_t>(kFirstAtom + s - 1);
        }
    }
    return 0;
}

bool Arena::AtomName(std::uint32_t atom, std::string* name)
{
    if (atom < kFirstAtom || atom > 0xFFFF) {
        return false;
    }
    Header& h = H();
    Guard g(h);
    // 0xC000..0xFFFF maps to 0..16383, exactly the bounds of the array.
    const AtomSlot& a = h.atoms[atom - kFirstAtom];
    if (a.refs == 0) {
        return false;
    }
    if (name) {
        name->assign(a.name, a.length);
    }
    return true;
}

bool Arena::DeleteAtom(std::uint32_t atom)
{
    if (atom < kFirstAtom || atom > 0xFFFF) {
        return false;
    }
    Header& h = H();
    Guard g(h);
    std::uint32_t index = atom - kFirstAtom;
    AtomSlot& a = h.atoms[index];
    if (a.refs == 0) {
        return false;
    }
    // At zero the entry is already invisible to lookups, before its index place is cleared.
    if (--a.refs > 0) {
        return true;
    }
    std::uint32_t slot = Hash(std::string_view(a.name, a.length)) % kSlots;
    for (std::uint32_t probe = 0; probe < kSlots; ++probe, slot = (slot + 1) % kSlots) {
        // Matches the atom's own index rather than its name, starting from the place where AddAtom
        // began probing.
        if (h.slots[slot] == index + 1) {
            h.slots[slot] = kTombstone;
            ++h.tombstones;
            // No probe passes an empty place, so dead places just before one are empty too.
            for (std::uint32_t at = slot; h.slots[(at + 1) % kSlots] == kEmpty && h.slots[at] == kTombstone;
                 at = (at + kSlots - 1) % kSlots) {
                h.slots[at] = kEmpty;
                --h.tombstones;
            }
            break;
        }
        if (h.slots[slot] == kEmpty) {
            break;
        }
    }
    // Many dead places would lengthen every probe for an absent name. The deleted atom has refs 0,
    // so the rebuild leaves it out.
    if (h.tombstones > kMaxTombstones) {
        Guard::Reindex(h);
    }
    if (a.maker != 0 && a.maker <= kMakers && h.makers[a.maker - 1].atoms > 0) {
        --h.makers[a.maker - 1].atoms;
    }
    --h.atomCount;
    return true;
}

// Turns a handle into a header offset, or 0. The caller holds the lock. For example, 0x80000100
// gives offset 0x1000, which lies inside the tables below heapStart and is refused.
std::uint64_t Arena::BlockAt(std::uint32_t handle) const
{
    if (!IsBlockHandle(handle)) {
        return 0;
    }
    const Header& h = H();
    std::uint64_t off = static_cast<std::uint64_t>(handle & ~kHandleBit) << 4;
    if (off < h.heapStart || off + kBlockHeader > h.heapTop || h.heapTop > kSize) {
        return 0;
    }
    const auto* b = reinterpret_cast<const BlockHeader*>(m_base + off);
    // The order matters: the bounds were checked before the header is read, and sizeClass is
    // checked before ClassBytes shifts by it.
    if (b->magic != kLiveBlock || b->sizeClass >= kClasses || b->size > ClassBytes(b->sizeClass) ||
        off + kBlockHeader + ClassBytes(b->sizeClass) > h.heapTop) {
        return 0;
    }
    return off;
}

// A block keeps its class for good; blocks are neither split nor merged. Alloc(100) takes 144
// bytes of heap (16 of header, 128 of class 2) but charges the process 100.
std::uint32_t Arena::Alloc(std::uint32_t size)
{
    if (size == 0 || size > kMaxBlock) {
        return 0;
    }
    Header& h = H();
    Guard g(h);
    std::uint32_t maker = MakerSlot();
    if (maker != 0 && h.makers[maker - 1].bytes + size > kBytesPerProcess) {
        return 0;
    }
    std::uint32_t c = ClassOf(size);
    std::uint64_t off = 0;
    bool reused = false;
    if (std::uint32_t first = h.freeList[c]; first != 0) {
        off = static_cast<std::uint64_t>(first) << 4;
        auto* b = reinterpret_cast<BlockHeader*>(m_base + off);
        // The link comes from shared memory, so its range is tested before the magic behind it is
        // read.
        if (off < h.heapStart || off + kBlockHeader + ClassBytes(c) > h.heapTop || b->magic != kFreeBlock) {
            h.freeList[c] = 0; // a broken list is abandoned, not followed
            off = 0;
        } else {
            h.freeList[c] = b->nextFree;
            reused = true;
        }
    }
    if (off == 0) {
        std::uint64_t need = kBlockHeader + ClassBytes(c);
        if (h.heapTop + need > kSize) {
            return 0;
        }
        off = h.heapTop;
        h.heapTop += need;
    }
    auto* b = reinterpret_cast<BlockHeader*>(m_base + off);
    // Space fresh from the heap top is still zero from the new file; only a reused block carries
    // old bytes. Just the requested size is cleared, not the rest of the class.
    if (reused) {
        std::memset(m_base + off + kBlockHeader, 0, size);
    }
    b->size = size;
    b->sizeClass = c;
    // While the block is live this field holds the maker, which Free needs to give the charge
    // back.
    b->nextFree = maker;
    // Set after the other fields, because this value is what makes BlockAt accept the block.
    b->magic = kLiveBlock;
    if (maker != 0) {
        h.makers[maker - 1].bytes += size;
    }
    ++h.blockCount;
    return kHandleBit | static_cast<std::uint32_t>(off >> 4);
}

bool Arena::Free(std::uint32_t handle)
{
    Header& h = H();
    Guard g(h);
    std::uint64_t off = BlockAt(handle);
    if (off == 0) {
        return false;
    }
    auto* b = reinterpret_cast<BlockHeader*>(m_base + off);
    // Read before nextFree is overwritten with the list link below. The charge returns to the
    // process that allocated, not the one freeing, and is clamped at 0 so it cannot wrap.
    if (std::uint32_t maker = b->nextFree; maker != 0 && maker <= kMakers) {
        Maker& m = h.makers[maker - 1];
        m.bytes = m.bytes >= b->size ? m.bytes - b->size : 0;
    }
    // A second Free of the same handle now fails in BlockAt, until Alloc reuses the block and the
    // same handle becomes live again.
    b->magic = kFreeBlock;
    b->nextFree = h.freeList[b->sizeClass];
    h.freeList[b->sizeClass] = static_cast<std::uint32_t>(off >> 4);
    --h.blockCount;
    return true;
}

// Alloc refuses size 0, so 0 here means no live block.
std::uint32_t Arena::Size(std::uint32_t handle)
{
    std::uint32_t size = 0;
    return Data(handle, &size) ? size : 0;
}

// The lock covers the lookup only, not the bytes. The caller must keep the block from being freed
// while it uses the pointer, and must order its own access with other processes. On failure *size
// is left untouched.
std::uint8_t* Arena::Data(std::uint32_t handle, std::uint32_t* size)
{
    Header& h = H();
    Guard g(h);
    std::uint64_t off = BlockAt(handle);
    if (off == 0) {
        return nullptr;
    }
    if (size) {
        *size = reinterpret_cast<const BlockHeader*>(m_base + off)->size;
    }
    return m_base + off + kBlockHeader;
}

std::uint32_t Arena::AtomCount()
{
    Header& h = H();
    Guard g(h);
    return h.atomCount;
}

std::uint32_t Arena::BlockCount()
{
    Header& h = H();
    Guard g(h);
    return h.blockCount;
}

// Counts by scanning the index instead of returning h.tombstones, so it does not depend on that
// running count.
std::uint32_t Arena::AtomIndexTombstones()
{
    Header& h = H();
    Guard g(h);
    std::uint32_t n = 0;
    for (std::uint16_t s : h.slots) {
        n += s == kTombstone ? 1 : 0;
    }
    return n;
}

// Avoids Guard, whose destructor would unlock. The mutex stays held until the calling thread
// unlocks or ends; in the latter case the next locker gets EOWNERDEAD.
void Arena::HoldLock()
{
    Header& h = H();
    if (pthread_mutex_lock(&h.mutex) == EOWNERDEAD) {
        pthread_mutex_consistent(&h.mutex);
    }
}

} // namespace session
