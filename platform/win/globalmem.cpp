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
        std::lock_guard lock(mutex_);
        return atoms_.Add(name);
    }
    ATOM FindAtom(const std::string& name) override
    {
        std::lock_guard lock(mutex_);
        return atoms_.Find(name);
    }
    bool AtomName(ATOM atom, std::string* name) override
    {
        std::lock_guard lock(mutex_);
        return atoms_.Name(atom, name);
    }
    bool DeleteAtom(ATOM atom) override
    {
        std::lock_guard lock(mutex_);
        return atoms_.Delete(atom);
    }
    HGLOBAL Alloc(std::uint32_t size) override
    {
        std::lock_guard lock(mutex_);
        return blocks_.Alloc(size);
    }
    bool Read(HGLOBAL block, std::vector<std::uint8_t>* bytes) override
    {
        std::lock_guard lock(mutex_);
        const auto* b = blocks_.Read(block);
        if (b) {
            *bytes = *b;
        }
        return b != nullptr;
    }
    bool Write(HGLOBAL block, const std::vector<std::uint8_t>& bytes) override
    {
        std::lock_guard lock(mutex_);
        return blocks_.Write(block, bytes.data(), bytes.size());
    }
    bool Free(HGLOBAL block) override
    {
        std::lock_guard lock(mutex_);
        return blocks_.Free(block);
    }
    std::uint32_t Size(HGLOBAL block) override
    {
        std::lock_guard lock(mutex_);
        return blocks_.Size(block);
    }
    std::vector<std::uint8_t>* Direct(HGLOBAL block) override
    {
        std::lock_guard lock(mutex_);
        return blocks_.Bytes(block);
    }
    bool Counts(DWORD* atoms, DWORD* blocks, DWORD* windows, DWORD* clients) override
    {
        std::lock_guard lock(mutex_);
        *atoms = static_cast<DWORD>(atoms_.Count());
        *blocks = static_cast<DWORD>(blocks_.Count());
        *windows = static_cast<DWORD>(LocalWindowCount());
        *clients = 0;
        return true;
    }

private:
    std::mutex mutex_;
    session::AtomTable atoms_;
    session::BlockTable blocks_;
};

struct StoreSlot {
    std::mutex mutex;
    std::shared_ptr<SharedStore> local = std::make_shared<LocalStore>();
    std::shared_ptr<SharedStore> current = local;
};

StoreSlot& slot()
{
    static StoreSlot* s = new StoreSlot;
    return *s;
}

// This process's locks on blocks of a remote store: its copy of the bytes while locked.
struct LockedCopy {
    std::vector<std::uint8_t> bytes;
    std::vector<std::uint8_t> original;
    int count = 0;
};

struct Locks {
    std::mutex mutex;
    std::map<HGLOBAL, LockedCopy> copies;
    // Blocks this process allocated and has not yet written: their bytes are known to be zero.
    std::map<HGLOBAL, std::uint32_t> fresh;
    std::map<HGLOBAL, int> direct; // lock counts of local blocks
};

Locks& locks()
{
    static Locks* l = new Locks;
    return *l;
}

} // namespace

std::shared_ptr<SharedStore> Store()
{
    auto& s = slot();
    std::lock_guard lock(s.mutex);
    return s.current;
}

void SetStore(std::shared_ptr<SharedStore> store)
{
    auto& s = slot();
    std::lock_guard lock(s.mutex);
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
    if (h && !store->Direct(h)) {
        auto& l = locks();
        std::lock_guard lock(l.mutex);
        l.fresh[h] = static_cast<std::uint32_t>(size);
    }
    return h;
}

void* GlobalLock(HGLOBAL block)
{
    auto store = Store();
    auto& l = locks();
    std::lock_guard lock(l.mutex);
    if (auto* direct = store->Direct(block)) {
        ++l.direct[block];
        return direct->data();
    }
    auto it = l.copies.find(block);
    if (it == l.copies.end()) {
        LockedCopy copy;
        if (auto f = l.fresh.find(block); f != l.fresh.end()) {
            copy.bytes.assign(f->second, 0);
            l.fresh.erase(f);
        } else if (!store->Read(block, &copy.bytes)) {
            return nullptr;
        }
        copy.original = copy.bytes;
        it = l.copies.emplace(block, std::move(copy)).first;
    }
    ++it->second.count;
    return it->second.bytes.data();
}

bool GlobalUnlock(HGLOBAL block)
{
    auto& l = locks();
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
    if (it->second.bytes != it->second.original) {
        Store()->Write(block, it->second.bytes);
    }
    l.copies.erase(it);
    return false;
}

HGLOBAL GlobalFree(HGLOBAL block)
{
    {
        auto& l = locks();
        std::lock_guard lock(l.mutex);
        l.copies.erase(block);
        l.direct.erase(block);
        l.fresh.erase(block);
    }
    return Store()->Free(block) ? 0 : block;
}

std::size_t GlobalSize(HGLOBAL block)
{
    {
        auto& l = locks();
        std::lock_guard lock(l.mutex);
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
