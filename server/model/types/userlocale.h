#pragma once

#include <array>
#include <locale>
#include <string>

// The user's locale as the texts of values use it, read from the environment each time
// (LC_ALL, then the category's own variable, then LANG). A name that is not installed falls back
// to the classic locale; nothing here throws for a bad name.

// The classic locale with the user's numeric punctuation (decimal separator) and no digit
// grouping: the locale of every value text.
std::locale UserTextLocale();

// The user's twelve abbreviated month names, January first, as the locale data gives them
// (multi-byte characters stay as they are).
std::array<std::string, 12> UserMonthAbbreviations();
