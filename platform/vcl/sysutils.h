#pragma once

// Number formatting and the blocking sleep of the component library.
//
// Numbers use the user's decimal separator (LC_NUMERIC of the environment, read on each call; "."
// when that locale is not installed) and never a thousands separator.
//
// Sleep blocks the calling thread for real milliseconds (a driven tick counter does not move it)
// without dispatching anything: no window message, timer or Qt event runs meanwhile. Tests may install a handler that
// takes the sleeps instead (for example to move a driven clock); it runs on the sleeping thread.

#include <functional>
#include <string>

namespace vcl {

enum class TFloatFormat { ffGeneral, ffExponent, ffFixed };

// ffFixed: `digits` decimals (0..18) after rounding to `precision` significant digits (1..18),
// zeros filling the rest; a value with more integer digits than the precision comes out in the
// exponent form with at least two exponent digits ("1.00000000E+10" for 1e10, precision 9).
// ffExponent: one digit, the separator, precision - 1 digits, "E", the exponent's sign and at
// least `digits` (0..4) exponent digits. ffGeneral: the shortest of plain and exponent forms with
// at most `precision` significant digits, no trailing zeros; the exponent form (no "+", at least
// `digits` exponent digits) when the exponent is at least the precision or below -5.
// Not-a-number and infinities: "NAN", "INF", "-INF".
std::string FloatToStrF(double value, TFloatFormat format, int precision, int digits);

// The user's decimal separator.
char DecimalSeparator();

void Sleep(unsigned milliseconds);

using TSleepHandler = std::function<void(unsigned)>;
// Installs a handler that takes every Sleep of the process instead (empty: real sleeps); returns
// the previous one.
TSleepHandler SetSleepHandler(TSleepHandler handler);

} // namespace vcl
