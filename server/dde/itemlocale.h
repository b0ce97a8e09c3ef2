#pragma once

#include <locale>

// The locale item texts are written and read in: the user's default locale (LC_NUMERIC of the
// environment; the classic one when that is not installed) with digit grouping taken out, so numbers
// carry the user's decimal separator and never a thousands separator.
const std::locale& DdeItemLocale();

// The same made from a named locale ("" = the environment's), for tests; the classic locale when
// that one is not installed.
std::locale MakeDdeItemLocale(const char* name);
