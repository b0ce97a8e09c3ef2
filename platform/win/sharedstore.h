#pragma once

// Internal: where atoms and global memory live. A process without a session keeps them itself;
// with one they are in the session arena (shared memory), or the broker's when there is none.

#include "platform/win/types.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace win::detail {

class SharedStore {
public:
    virtual ~SharedStore() = default;
    virtual ATOM AddAtom(const std::string& name) = 0;
    virtual ATOM FindAtom(const std::string& name) = 0;
    virtual bool AtomName(ATOM atom, std::string* name) = 0;
    virtual bool DeleteAtom(ATOM atom) = 0;
    virtual HGLOBAL Alloc(std::uint32_t size) = 0;
    virtual bool Read(HGLOBAL block, std::vector<std::uint8_t>* bytes) = 0;
    virtual bool Write(HGLOBAL block, const std::vector<std::uint8_t>& bytes) = 0;
    virtual bool Free(HGLOBAL block) = 0;
    virtual std::uint32_t Size(HGLOBAL block) = 0;
    // Local stores hand out their bytes directly (no copy): null for a remote store.
    virtual std::vector<std::uint8_t>* Direct(HGLOBAL block) = 0;
    // A block of shared memory mapped into this process: its bytes, null when not such a block.
    virtual std::uint8_t* Mapped(HGLOBAL) { return nullptr; }
    virtual bool Counts(DWORD* atoms, DWORD* blocks, DWORD* windows, DWORD* clients) = 0;
};

std::shared_ptr<SharedStore> Store();
void SetStore(std::shared_ptr<SharedStore> store); // nullptr: the local one

std::size_t LocalWindowCount();

} // namespace win::detail
