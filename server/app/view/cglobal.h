#pragma once

// One block of shareable global memory, freed on destruction while this object owns it. Handing
// the block to someone else (the clipboard) ends the ownership. Allocation or lock failure throws
// afx::CMemoryException.

#include "platform/win/types.h"

#include <cstddef>

class CGlobal {
public:
    // Allocated moveable, with the given flags added.
    CGlobal(unsigned flags, std::size_t size);
    ~CGlobal();
    CGlobal(const CGlobal&) = delete;
    CGlobal& operator=(const CGlobal&) = delete;

    void* Lock();
    void Unlock();
    // The block stays; it is no longer freed here.
    void GiveUp() { m_owns = false; }
    bool Owns() const { return m_owns; }
    win::HGLOBAL GetHandle() const { return m_handle; }

private:
    win::HGLOBAL m_handle = 0;
    bool m_owns = false;
};
