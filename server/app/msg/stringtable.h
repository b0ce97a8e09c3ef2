#pragma once

#include <cstdint>
#include <span>
#include <string>

// The server's string table: the texts of the messages, captions and box buttons, addressed by
// the ids that the link layer's exceptions and the callers of the message boxes carry.

struct StringEntry {
    std::uint32_t id;
    const char* text;
};

// Every entry, ordered by id (each id once).
std::span<const StringEntry> ServerStrings();

// Loads the text of `id` into `out`. An id the table does not hold empties `out` and gives false.
bool LoadServerString(std::uint32_t id, std::string& out);

// The text of `id`, or the empty text.
std::string ServerText(std::uint32_t id);

// String ids of the box buttons.
inline constexpr std::uint32_t IDS_BUTTON_RETRY = 37260;
inline constexpr std::uint32_t IDS_BUTTON_IGNORE = 37261;
inline constexpr std::uint32_t IDS_BUTTON_OK = 37264;
inline constexpr std::uint32_t IDS_BUTTON_YES = 37265;
inline constexpr std::uint32_t IDS_BUTTON_NO = 37266;
inline constexpr std::uint32_t IDS_BUTTON_CANCEL = 37267;
inline constexpr std::uint32_t IDS_BUTTON_ABORT = 37268;
inline constexpr std::uint32_t IDS_BUTTON_HELP = 37269;
