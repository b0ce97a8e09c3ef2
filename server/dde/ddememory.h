#pragma once

// Wrappers of the shareable memory blocks that travel with DDE messages, and the rule of who frees
// each: a wrapper frees its block on destruction only while it owns it.
//
// Failures: Lock and Free raise afx::CMemoryException. The destructor never throws: a block it
// cannot free is reported in the framework's error box. User-interface thread only.

#include "platform/afx/object.h"
#include "platform/win/types.h"

#include <cstddef>
#include <string>

class DdeServerConvOutput;

class DdeMemory : public afx::CObject {
public:
    DdeMemory() = default;
    DdeMemory(win::HGLOBAL handle, bool owns) : m_handle(handle), m_owns(owns) {}
    ~DdeMemory() override;
    DdeMemory(const DdeMemory&) = delete;
    DdeMemory& operator=(const DdeMemory&) = delete;

    win::HGLOBAL GetHandle() const { return m_handle; }
    bool Owns() const { return m_owns; }
    void SetOwns(bool owns) { m_owns = owns; }

    // The bytes; throws CMemoryException when the handle is no block.
    void* Lock();
    void Unlock();
    void* GetPointer() const { return m_pointer; }
    // Bytes in the block (0 for a handle that is no block).
    std::size_t GetSize() const;

    // Frees the block now when owned (unlocking it first); throws CMemoryException when it cannot.
    void Free();

protected:
    win::HGLOBAL m_handle = 0;
    void* m_pointer = nullptr;
    bool m_owns = false;
};

// Bytes before the data in data, poke and advise blocks: the flag word and the format.
inline constexpr std::size_t kDdeHeaderSize = 4;

// The DDEDATA block of a WM_DDE_DATA the server sends; the client frees it (fRelease is set).
class DdeDataInfo : public DdeMemory {
public:
    // A new block of n + 6 bytes: header, the n data bytes, two spare. Throws CMemoryException.
    void Build(int format, bool fResponse, bool keep, bool fAckReq, const void* data, std::size_t n);
    // Hands the block over (after a successful post).
    void Release()
    {
        m_owns = false;
        m_handle = 0;
    }
};

// The DDEADVISE options of a received WM_DDE_ADVISE. Lock before reading.
class DdeAdviseInfo : public DdeMemory {
public:
    using DdeMemory::DdeMemory;
    // False for a block shorter than the header.
    bool IsWellFormed() const;
    int GetFormat() const;
    bool GetDeferUpd() const;
};

// The command string of a received WM_DDE_EXECUTE; the client frees it.
class DdeCommands : public DdeMemory {
public:
    using DdeMemory::DdeMemory;
    // The text up to its NUL, never past the block's end. Lock before reading.
    std::string GetText() const;
};

// The DDEPOKE block of a received WM_DDE_POKE. Lock before reading.
class DdePokeInfo : public DdeMemory {
public:
    using DdeMemory::DdeMemory;
    bool IsWellFormed() const;
    int GetFormat() const;
    bool GetRelease() const;
    // The data up to its NUL, never past the block's end.
    std::string GetText() const;
};

// Posts WM_DDE_DATA with the block and the atom to the output's client. When the post fails, what
// the client would have freed (packed parameter, block, atom) is freed here. True when posted.
bool PostDdeData(const DdeServerConvOutput& output, DdeDataInfo& block, win::ATOM atom);

// Posts WM_DDE_ACK {status, high} packed anew; a failed post frees the packed parameter and, when
// freeAtom is set, deletes `high` as the atom the client would have deleted. True when posted.
bool PostDdeAck(const DdeServerConvOutput& output, win::WORD status, win::UINT_PTR high, bool freeAtom);
