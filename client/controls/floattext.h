#pragma once

// Numbers as the controls show and read them: fixed notation rounded as the component library
// rounds (to `precision` significant digits first, then to `digits` decimals, halves away from
// zero), the locale's decimal separator, and strict reading (the whole text, finite, in range).

#include <string>

namespace client {

// The decimal separator of the current locale (QLocale's default).
char DecimalSeparator();
// Fixed notation; values with more than `precision` integer digits come out in exponent form.
std::string FormatFixed(double value, int precision, int digits, char decimalSeparator);
// False for empty text, stray characters, a '.' where the separator is another, overflow,
// infinities and NaN.
bool TryTextToFloat(const std::string& text, char decimalSeparator, double& value);
// Nearest integer, halves to the even neighbour.
double RoundHalfEven(double value);

} // namespace client
