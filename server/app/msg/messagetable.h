#pragma once

#include <cstdint>
#include <span>

// The server's message table: for each message id it lists, the caption, the button style and the
// help id that belong to it. Ids the table does not list keep what the caller passes.

struct MessageTableRow {
    std::uint32_t messageId;
    std::uint32_t captionId; // 0: the row gives no caption; the caller's stays
    std::uint32_t style;     // message-box style bits (msgboxstyle.h)
    std::uint32_t helpId;    // kHelpDefault = 0x30000 + message id; 0 = none
};

// The rows in their stored order, followed by the ending row whose message id is 0.
std::span<const MessageTableRow> MessageTable();

// The row of `messageId`, or null when the table does not list it (0 is never listed).
const MessageTableRow* FindMessageRow(std::uint32_t messageId);

// Caption ids used by the table.
inline constexpr std::uint32_t IDS_CAPTION_DEVICE_ERROR = 36976;
inline constexpr std::uint32_t IDS_CAPTION_TRANSPORT_ERROR = 36977;
inline constexpr std::uint32_t IDS_CAPTION_REPLY_ERROR = 36979;
inline constexpr std::uint32_t IDS_CAPTION_SCAN_ERROR = 36980;
inline constexpr std::uint32_t IDS_CAPTION_ERROR = 36981;
