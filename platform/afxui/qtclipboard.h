#pragma once

// The clipboard service on the desktop's clipboard (QClipboard). The blocks set between Open and
// Close are copied out when it closes and freed: CF_TEXT as plain text (up to its NUL), every
// registered format as "application/x-qb-clipboard;name=<format name>" with the block's bytes.
// Open refuses while this process has it open or no Qt application runs. User-interface thread.

#include "platform/afx/clipboard.h"

#include <QString>

#include <map>

namespace afx {

class QtClipboard : public ClipboardService {
public:
    QtClipboard() = default;
    ~QtClipboard() override;

    bool Open(const void* owner) override;
    bool Empty() override;
    bool SetData(std::uint32_t format, win::HGLOBAL block) override;
    bool Close() override;

    static QString MimeType(std::uint32_t format);

private:
    void FreeAll();

    bool m_open = false;
    bool m_emptied = false;
    std::map<std::uint32_t, win::HGLOBAL> m_blocks;
};

} // namespace afx
