#pragma once

#include "platform/afx/msgboxlayout.h"

#include <cstdint>
#include <span>
#include <initializer_list>
#include <string>
#include <string_view>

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

// The text of `id` with its inserts filled: "%1" or "%1!s!" takes the first argument, and so on up
// to %9; "%%" gives "%". An insert without an argument is left out.
std::string FormatServerText(std::uint32_t id, std::initializer_list<std::string_view> args);
std::string FormatInserts(std::string_view pattern, std::initializer_list<std::string_view> args);

// String ids of the box buttons.
inline constexpr std::uint32_t IDS_BUTTON_RETRY = 37260;
inline constexpr std::uint32_t IDS_BUTTON_IGNORE = 37261;
inline constexpr std::uint32_t IDS_BUTTON_OK = 37264;
inline constexpr std::uint32_t IDS_BUTTON_YES = 37265;
inline constexpr std::uint32_t IDS_BUTTON_NO = 37266;
inline constexpr std::uint32_t IDS_BUTTON_CANCEL = 37267;
inline constexpr std::uint32_t IDS_BUTTON_ABORT = 37268;
inline constexpr std::uint32_t IDS_BUTTON_HELP = 37269;

// The box buttons' captions, from the entries above.
const afx::MsgBoxButtonTexts& ServerButtonTexts();
