/*
 * Wraps a moveable global block, whose handle must be locked to reach its bytes, and frees it
 * unless it was given up.
 */
#include "server/app/view/cglobal.h"

#include "platform/afx/exception.h"
#include "platform/win/globalmem.h"

CGlobal::CGlobal(unsigned flags, std::size_t size) : m_handle(win::GlobalAlloc(flags | win::GMEM_MOVEABLE, size))
{
    // On a throw here the destructor does not run, so no null handle is freed.
    if (!m_handle)
        throw afx::CMemoryException();
    m_owns = true;
}

CGlobal::~CGlobal()
{
    if (m_owns)
        win::GlobalFree(m_handle);
}

void* CGlobal::Lock()
{
    void* bytes = win::GlobalLock(m_handle);
    if (!bytes)
        throw afx::CMemoryException();
    return bytes;
}

void CGlobal::Unlock() { win::GlobalUnlock(m_handle); }
