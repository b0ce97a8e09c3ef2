/*
 * Reads and writes the flag word and format at the front of shared DDE blocks, and posts the data
 * and acknowledgement messages of the conversation. A received block is locked first, and its
 * getters then read through the stored pointer. An outgoing block is filled by Build and passed to
 * PostDdeData, which either gives it up to the client or frees it. The owner flag decides whether
 * Free, and with it the destructor, releases a block.
 */
#include "server/dde/ddememory.h"

#include "platform/afx/errorbox.h"
#include "platform/afx/exception.h"
#include "platform/win/atom.h"
#include "platform/win/dde.h"
#include "platform/win/globalmem.h"
#include "platform/win/message.h"
#include "server/dde/ddeserverconvoutput.h"

#include <cstring>

namespace {

win::WORD flagsOf(const void* p)
{
    auto* b = static_cast<const win::BYTE*>(p);
    return static_cast<win::WORD>(b[0] | (b[1] << 8));
}

// Joins bytes 2 and 3, low byte first, and sign-extends the result: 0xC004, in the range of
// registered formats, comes out as -16380.
int formatOf(const void* p)
{
    auto* b = static_cast<const win::BYTE*>(p);
    return static_cast<std::int16_t>(static_cast<win::WORD>(b[2] | (b[3] << 8)));
}

// With a 10-byte block and offset 4 the scan covers at most 6 bytes; an offset at or past the end
// gives an empty string.
std::string textWithin(const void* p, std::size_t size, std::size_t offset)
{
    if (!p || size <= offset) {
        return {};
    }
    auto* d = static_cast<const char*>(p) + offset;
    return std::string(d, strnlen(d, size - offset));
}

} // namespace

DdeMemory::~DdeMemory()
{
    try {
        Free();
    } catch (const std::exception& e) {
        afx::ErrorBox::Report(e);
    }
}

void* DdeMemory::Lock()
{
    if (!m_pointer) {
        m_pointer = win::GlobalLock(m_handle);
        if (!m_pointer) {
            throw afx::CMemoryException();
        }
    }
    return m_pointer;
}

void DdeMemory::Unlock()
{
    if (m_pointer) {
        win::GlobalUnlock(m_handle);
        m_pointer = nullptr;
    }
}

std::size_t DdeMemory::GetSize() const { return m_handle ? win::GlobalSize(m_handle) : 0; }

void DdeMemory::Free()
{
    // Comes before the ownership test, so a block that is not owned still gets its lock undone.
    Unlock();
    if (!m_owns || !m_handle) {
        return;
    }
    win::HGLOBAL h = m_handle;
    // Cleared before GlobalFree, so that the destructor does not try the same handle again after a
    // throw.
    m_owns = false;
    m_handle = 0;
    if (win::GlobalFree(h) != 0) {
        throw afx::CMemoryException();
    }
}

void DdeDataInfo::Build(int format, bool fResponse, bool keep, bool fAckReq, const void* data, std::size_t n)
{
    Free();
    // Five data bytes make a block of 4 + 5 + 2 = 11 bytes.
    win::HGLOBAL h = win::GlobalAlloc(win::GMEM_MOVEABLE | win::GMEM_DDESHARE, n + kDdeHeaderSize + 2);
    if (!h) {
        throw afx::CMemoryException();
    }
    m_handle = h;
    m_owns = true; // until it is filled: a failure below must not leak it
    auto* p = static_cast<win::BYTE*>(Lock());
    win::WORD flags = static_cast<win::WORD>((fResponse ? win::DDE_FRESPONSE : 0) | (keep ? 0 : win::DDE_FRELEASE) |
                                             (fAckReq ? win::DDE_FACKREQ : 0));
    auto f = static_cast<win::WORD>(format);
    p[0] = static_cast<win::BYTE>(flags & 0xFF);
    p[1] = static_cast<win::BYTE>(flags >> 8);
    p[2] = static_cast<win::BYTE>(f & 0xFF);
    p[3] = static_cast<win::BYTE>(f >> 8);
    // With n at 0, data is not touched and may be null.
    if (n) {
        std::memcpy(p + kDdeHeaderSize, data, n);
    }
    Unlock();
    // With keep unset the wrapper stops owning here but still holds the handle, which PostDdeData
    // needs.
    m_owns = keep;
}

bool DdeAdviseInfo::IsWellFormed() const { return m_pointer && GetSize() >= kDdeHeaderSize; }

int DdeAdviseInfo::GetFormat() const { return formatOf(m_pointer); }

bool DdeAdviseInfo::GetDeferUpd() const { return (flagsOf(m_pointer) & win::DDE_FDEFERUPD) != 0; }

std::string DdeCommands::GetText() const { return textWithin(m_pointer, GetSize(), 0); }

bool DdePokeInfo::IsWellFormed() const { return m_pointer && GetSize() >= kDdeHeaderSize; }

int DdePokeInfo::GetFormat() const { return formatOf(m_pointer); }

bool DdePokeInfo::GetRelease() const { return (flagsOf(m_pointer) & win::DDE_FRELEASE) != 0; }

std::string DdePokeInfo::GetText() const { return textWithin(m_pointer, GetSize(), kDdeHeaderSize); }

bool PostDdeData(const DdeServerConvOutput& output, DdeDataInfo& block, win::ATOM atom)
{
    win::LPARAM packed = win::PackDDElParam(win::WM_DDE_DATA, block.GetHandle(), atom);
    if (win::PostMessage(output.m_client, win::WM_DDE_DATA, output.m_server, packed)) {
        block.Release(); // the client frees it now
        return true;
    }
    win::FreeDDElParam(win::WM_DDE_DATA, packed);
    if (atom) {
        win::GlobalDeleteAtom(atom);
    }
    // Build may have given up ownership, so it is taken back for Free; a zero handle, a message
    // without data, stays unowned.
    block.SetOwns(block.GetHandle() != 0);
    block.Free();
    return false;
}

bool PostDdeAck(const DdeServerConvOutput& output, win::WORD status, win::UINT_PTR high, bool freeAtom)
{
    win::LPARAM packed = win::PackDDElParam(win::WM_DDE_ACK, status, high);
    if (win::PostMessage(output.m_client, win::WM_DDE_ACK, output.m_server, packed)) {
        return true;
    }
    win::FreeDDElParam(win::WM_DDE_ACK, packed);
    // For an execute, high is the command block and not an atom, so that caller passes freeAtom as
    // false.
    if (freeAtom && high) {
        win::GlobalDeleteAtom(static_cast<win::ATOM>(high));
    }
    return false;
}
