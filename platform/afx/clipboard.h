#pragma once

// The clipboard as a service: open for a window, empty, hand over blocks of shareable global
// memory by format, close. The plugged-in service is reached with Current(); until one is plugged
// in, an in-process memory clipboard serves. SetData takes the block over on success; on failure
// the caller keeps it. Format ids: CF_TEXT 1; names registered with RegisterFormat get ids from
// 0xC000 up, the same id for the same name (any case). User-interface thread only.

#include "platform/win/types.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace afx {

inline constexpr std::uint32_t CF_TEXT = 1;

class ClipboardService {
public:
    virtual ~ClipboardService() = default;

    // False when the clipboard is held elsewhere (or already open).
    virtual bool Open(const void* owner) = 0;
    virtual bool Empty() = 0;
    virtual bool SetData(std::uint32_t format, win::HGLOBAL block) = 0;
    virtual bool Close() = 0;

    // 0 for an empty name.
    static std::uint32_t RegisterFormat(const std::string& name);
    // The registered name of a format id; empty for the predefined or unknown ones.
    static std::string GetFormatName(std::uint32_t format);

    static ClipboardService& Current();
    // Plugs `service` in (not owned); null goes back to the memory clipboard. Returns the previous.
    static ClipboardService* SetCurrent(ClipboardService* service);
};

// A clipboard kept in this process; also the test double: it can be told to refuse opening, and
// gives back the bytes of each format. Frees the blocks it holds when emptied or destroyed.
class MemoryClipboard : public ClipboardService {
public:
    MemoryClipboard() = default;
    ~MemoryClipboard() override;
    MemoryClipboard(const MemoryClipboard&) = delete;
    MemoryClipboard& operator=(const MemoryClipboard&) = delete;

    bool Open(const void* owner) override;
    bool Empty() override;
    bool SetData(std::uint32_t format, win::HGLOBAL block) override;
    bool Close() override;

    // The bytes of a format's block (whole block); empty when absent.
    std::vector<char> GetData(std::uint32_t format) const;
    bool HasFormat(std::uint32_t format) const { return m_blocks.count(format) != 0; }
    bool IsOpen() const { return m_open; }
    const void* GetOwner() const { return m_owner; }
    std::size_t FormatCount() const { return m_blocks.size(); }

    // While set, Open fails, as when another program holds the clipboard.
    bool m_refuseOpen = false;
    int m_opens = 0;

private:
    void FreeAll();

    bool m_open = false;
    const void* m_owner = nullptr;
    std::map<std::uint32_t, win::HGLOBAL> m_blocks;
};

} // namespace afx
