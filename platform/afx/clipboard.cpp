/*
 * Keeps two process-wide things behind the clipboard interface, a table of registered format names
 * and a pointer to the plugged-in service, and implements the in-process clipboard that serves
 * while that pointer is null. Blocks enter through SetData while the clipboard is open and stay in
 * a map keyed by format until they are replaced, emptied or destroyed with it. Reading bytes back
 * needs no open clipboard, whereas Empty and SetData refuse to work without one.
 */
#include "platform/afx/clipboard.h"

#include "platform/win/globalmem.h"

#include <algorithm>
#include <cctype>
#include <cstring>

namespace afx {

namespace {

std::vector<std::string>& FormatNames()
{
    static std::vector<std::string> names;
    return names;
}

bool SameName(const std::string& a, const std::string& b)
{
    // Sizes are compared first because std::equal reads b for the full length of a. The casts keep
    // characters above 0x7F from reaching tolower as negative values.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

constexpr std::uint32_t kFirstRegistered = 0xC000;

ClipboardService* g_current = nullptr;

} // namespace

std::uint32_t ClipboardService::RegisterFormat(const std::string& name)
{
    if (name.empty())
        return 0;
    auto& names = FormatNames();
    // An id is the name's index plus 0xC000, so entries must never be removed or reordered: the
    // third distinct name keeps 0xC002 for the life of the process.
    for (std::size_t i = 0; i < names.size(); ++i)
        if (SameName(names[i], name))
            return kFirstRegistered + static_cast<std::uint32_t>(i);
    names.push_back(name);
    return kFirstRegistered + static_cast<std::uint32_t>(names.size() - 1);
}

std::string ClipboardService::GetFormatName(std::uint32_t format)
{
    const auto& names = FormatNames();
    if (format < kFirstRegistered || format - kFirstRegistered >= names.size())
        return {};
    return names[format - kFirstRegistered];
}

ClipboardService& ClipboardService::Current()
{
    static MemoryClipboard fallback;
    return g_current ? *g_current : fallback;
}

ClipboardService* ClipboardService::SetCurrent(ClipboardService* service)
{
    ClipboardService* previous = g_current;
    g_current = service;
    return previous;
}

MemoryClipboard::~MemoryClipboard() { FreeAll(); }

bool MemoryClipboard::Open(const void* owner)
{
    // Counted before the test, so refused attempts are included.
    ++m_opens;
    if (m_refuseOpen || m_open)
        return false;
    m_open = true;
    m_owner = owner;
    return true;
}

bool MemoryClipboard::Empty()
{
    if (!m_open)
        return false;
    FreeAll();
    return true;
}

bool MemoryClipboard::SetData(std::uint32_t format, win::HGLOBAL block)
{
    if (!m_open || !block || win::GlobalSize(block) == 0)
        return false;
    auto it = m_blocks.find(format);
    if (it != m_blocks.end()) {
        win::GlobalFree(it->second);
        it->second = block;
    } else {
        m_blocks.emplace(format, block);
    }
    return true;
}

bool MemoryClipboard::Close()
{
    if (!m_open)
        return false;
    // The blocks stay in the map, so GetData still finds them after closing.
    m_open = false;
    m_owner = nullptr;
    return true;
}

std::vector<char> MemoryClipboard::GetData(std::uint32_t format) const
{
    auto it = m_blocks.find(format);
    if (it == m_blocks.end())
        return {};
    const std::size_t size = win::GlobalSize(it->second);
    std::vector<char> bytes(size);
    if (void* p = win::GlobalLock(it->second)) {
        std::memcpy(bytes.data(), p, size);
        win::GlobalUnlock(it->second);
    }
    return bytes;
}

void MemoryClipboard::FreeAll()
{
    for (auto& [format, block] : m_blocks)
        win::GlobalFree(block);
    m_blocks.clear();
}

} // namespace afx
