/*
 * Gives out byte blocks by handle on top of a store that can be exchanged at run time. Until one
 * is installed, an in-process store keeps atoms and blocks under a single mutex. A lock yields
 * either the store's own bytes, direct or mapped, or a private copy that the last unlock writes
 * back if it changed. Lock counts, private copies and blocks not yet written sit in one
 * process-wide table with its own mutex. GlobalLock and GlobalUnlock hold that mutex while they
 * call the store, so a store must not call back into these functions from there.
 */
#include "platform/win/globalmem.h"

#include "platform/session/atomtable.h"
#include "platform/session/blocktable.h"
#include "platform/win/sharedstore.h"

#include <map>
#include <mutex>

namespace win {

namespace detail {

namespace {

class LocalStore final : public SharedStore {
public:
    ATOM AddAtom(const std::string& name) override
    {
        std::lock_guard lock(m_mutex);
        return m_atoms.Add(name);
    }
    ATOM FindAtom(const std::string& name) override
    {
        std::lock_guard lock(m_mutex);
        return m_atoms.Find(name);
    }
    bool AtomName(ATOM atom, std::string* name) override
    {
        std::lock_guard lock(m_mutex);
        return m_atoms.Name(atom, name);
    }
    bool DeleteAtom(ATOM atom) override
    {
        std::lock_guard lock(m_mutex);
        return m_atoms.Delete(atom);
    }
    HGLOBAL Alloc(std::uint32_t size) override
    {
        std::lock_guard lock(m_mutex);
        return m_blocks.Alloc(size);
    }
    bool Read(HGLOBAL block, std::vector<std::uint8_t>* bytes) override
    {
        std::lock_guard lock(m_mutex);
        const auto* b = m_blocks.Read(block);
        // An unknown block leaves *bytes as it was. The copy is made under the mutex, so a Write
        // or Free from another thread cannot come in halfway.
        if (b) {
            *bytes = *b;
        }
        return b != nullptr;
    }
    bool Write(HGLOBAL block, const std::vector<std::uint8_t>& bytes) override
    {
        std::lock_guard lock(m_mutex);
        return m_blocks.Write(block, bytes.data(), bytes.size());
    }
    bool Free(HGLOBAL block) override
    {
        std::lock_guard lock(m_mutex);
        return m_blocks.Free(block);
    }
    std::uint32_t Size(HGLOBAL block) override
    {
        std::lock_guard lock(m_mutex);
        return m_blocks.Size(block);
    }
    std::vector<std::uint8_t>* Direct(HGLOBAL block) override
    {
        std::lock_guard lock(m_mutex);
        return m_blocks.Bytes(block);
    }
    bool Counts(DWORD* atoms, DWORD* blocks, DWORD* windows, DWORD* clients) override
    {
        std::lock_guard lock(m_mutex);
        *atoms = static_cast<DWORD>(m_atoms.Count());
        *blocks = static_cast<DWORD>(m_blocks.Count());
        *windows = static_cast<DWORD>(LocalWindowCount());
        *clients = 0;
        return true;
    }

private:
    std::mutex m_mutex;
    session::AtomTable m_atoms;
    session::BlockTable m_blocks;
};

struct StoreSlot {
    std::mutex mutex;
    std::shared_ptr<SharedStore> local = std::make_shared<LocalStore>();
    // Initialised from local, so it has to stay declared after it.
    std::shared_ptr<SharedStore> current = local;
};

StoreSlot& TheStoreSlot()
{
    // Allocated once and never deleted, so code that runs while the process exits can still reach
    // the store.
    static StoreSlot* s = new StoreSlot;
    return *s;
}

// This process's locks on blocks of a remote store: its copy of the bytes while locked.
struct LockedCopy {
    std::vector<std::uint8_t> bytes;
    // The bytes as the first lock found them; the last unlock compares against them.
    std::vector<std::uint8_t> original;
    int count = 0;
};

struct Locks {
    std::mutex mutex;
    // Map nodes stay in place, so a pointer given out by GlobalLock survives the insertion and
    // removal of other blocks.
    std::map<HGLOBAL, LockedCopy> copies;
    // Blocks this process allocated and has not yet written: their bytes are known to be zero.
    std::map<HGLOBAL, std::uint32_t> fresh;
    std::map<HGLOBAL, int> direct; // lock counts of local blocks
};

Locks& TheLocks()
{
    static Locks* l = new Locks;
    return *l;
}

} // namespace

// Returns an owning copy: a caller can finish with the store it got even when SetStore replaces it
// meanwhile.
std::shared_ptr<SharedStore> Store()
{
    auto& s = TheStoreSlot();
    std::lock_guard lock(s.mutex);
    return s.current;
}

void SetStore(std::shared_ptr<SharedStore> store)
{
    auto& s = TheStoreSlot();
    std::lock_guard lock(s.mutex);
    // Null brings back the same LocalStore as before, with the atoms and blocks it still holds.
    s.current = store ? std::move(store) : s.local;
}

} // namespace detail

using namespace detail;

HGLOBAL GlobalAlloc(UINT, std::size_t size)
{
    if (size == 0 || size > session::BlockTable::kMaxSize) {
        return 0;
    }
    auto store = Store();
    HGLOBAL h = store->Alloc(static_cast<std::uint32_t>(size));
    // Only a block that will be locked through a private copy is noted as fresh; its first lock
    // can then fill in zeros without a Read.
    if (h && !store->Direct(h) && !store->Mapped(h)) {
        auto& l = TheLocks();
        std::lock_guard lock(l.mutex);
        l.fresh[h] = static_cast<std::uint32_t>(size);
    }
    return h;
}

void* GlobalLock(HGLOBAL block)
{
    auto store = Store();
    auto& l = TheLocks();
    std::lock_guard lock(l.mutex);
    if (auto* direct = store->Direct(block)) {
        // Counted although nothing is written back later, because GlobalUnlock has to report
        // whether a lock remains.
        ++l.direct[block];
        return direct->data();
    }
    if (auto* mapped = store->Mapped(block)) {
        ++l.direct[block];
        return mapped;
    }
    auto it = l.copies.find(block);
    if (it == l.copies.end()) {
        LockedCopy copy;
        if (auto f = l.fresh.find(block); f != l.fresh.end()) {
            copy.bytes.assign(f->second, 0);
            // Good for one lock only: once the bytes have been handed out for writing, a later
            // lock must read them from the store.
            l.fresh.erase(f);
        } else if (!store->Read(block, &copy.bytes)) {
            return nullptr;
        }
        copy.original = copy.bytes;
        it = l.copies.emplace(block, std::move(copy)).first;
    }
    // Nested locks share one copy. After two locks the count is 2: the first unlock returns true,
    // the second writes back and returns false.
    ++it->second.count;
    return it->second.bytes.data();
}

bool GlobalUnlock(HGLOBAL block)
{
    auto& l = TheLocks();
    std::lock_guard lock(l.mutex);
    if (auto d = l.direct.find(block); d != l.direct.end()) {
        if (--d->second > 0) {
            return true;
        }
        l.direct.erase(d);
        return false;
    }
    auto it = l.copies.find(block);
    if (it == l.copies.end()) {
        return false;
    }
    if (--it->second.count > 0) {
        return true;
    }
    // Unchanged bytes are not written, so a lock used only for reading does not overwrite what
    // another process stored meanwhile.
    if (it->second.bytes != it->second.original) {
        Store()->Write(block, it->second.bytes);
    }
    l.copies.erase(it);
    return false;
}

HGLOBAL GlobalFree(HGLOBAL block)
{
    {
        auto& l = TheLocks();
        std::lock_guard lock(l.mutex);
        // The lock records go whatever their count, and changes in a private copy are dropped
        // unwritten.
        l.copies.erase(block);
        l.direct.erase(block);
        l.fresh.erase(block);
    }
    return Store()->Free(block) ? 0 : block;
}

std::size_t GlobalSize(HGLOBAL block)
{
    {
        auto& l = TheLocks();
        std::lock_guard lock(l.mutex);
        // A block with a private copy or a fresh entry is answered from the table, without asking
        // the store.
        if (auto it = l.copies.find(block); it != l.copies.end()) {
            return it->second.bytes.size();
        }
        if (auto f = l.fresh.find(block); f != l.fresh.end()) {
            return f->second;
        }
    }
    return Store()->Size(block);
}

} // namespace win
