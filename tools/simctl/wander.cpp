/*
 * Nudges one monitor value in place, working directly on its big-endian bytes. WanderValue picks a
 * direction by hashing the handle with the step, then hands the bytes to the signed, unsigned or
 * floating-point stepper that suits the type code. No state is kept between calls, so the same
 * handle, step and starting bytes give the same result.
 */
#include "tools/simctl/wander.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace simctl {

namespace {

// Does no bounds check: the caller must ensure from + width bytes exist, and width must not exceed
// 8.
std::uint64_t GetBig(const std::vector<std::uint8_t>& v, std::size_t from, std::size_t width)
{
    std::uint64_t x = 0;
    for (std::size_t i = 0; i < width; ++i)
        x = (x << 8) | v[from + i];
    return x;
}

// Fills from the last byte backwards and drops bits above the width, so a negative number cast to
// unsigned lands as two's complement.
void PutBig(std::vector<std::uint8_t>& v, std::size_t from, std::size_t width, std::uint64_t x)
{
    for (std::size_t i = width; i-- > 0;) {
        v[from + i] = static_cast<std::uint8_t>(x & 0xFF);
        x >>= 8;
    }
}

// Up or down, from the handle and the step.
int Direction(std::uint32_t handle, std::uint32_t step)
{
    // Mixing in the handle lets different variables move differently on the same step; the shifts
    // below bring high bits down to the lowest one, which decides.
    std::uint32_t h = handle * 2654435761u ^ step * 2246822519u;
    h ^= h >> 15;
    h *= 2246822519u;
    h ^= h >> 13;
    return (h & 1) ? 1 : -1;
}

void StepSigned(std::vector<std::uint8_t>& v, std::size_t width, std::int64_t delta)
{
    const std::int64_t lo = -(std::int64_t{1} << (8 * width - 1));
    const std::int64_t hi = (std::int64_t{1} << (8 * width - 1)) - 1;
    // A narrow negative needs its sign bit copied upwards: FF FE reads as 65534 and becomes -2.
    std::uint64_t raw = GetBig(v, 0, width);
    if (raw & (std::uint64_t{1} << (8 * width - 1)))
        raw |= ~std::uint64_t{0} << (8 * width);
    std::int64_t x = static_cast<std::int64_t>(raw);
    // Turn back at the ends of the range.
    if ((delta > 0 && x > hi - delta) || (delta < 0 && x < lo - delta))
        delta = -delta;
    PutBig(v, 0, width, static_cast<std::uint64_t>(x + delta));
}

void StepUnsigned(std::vector<std::uint8_t>& v, std::size_t width, int direction)
{
    // Width 1 shifts by 56 and gives 255; width 2 gives 65535.
    const std::uint64_t max = ~std::uint64_t{0} >> (64 - 8 * width);
    const std::uint64_t x = GetBig(v, 0, width);
    if (direction < 0 && x == 0)
        direction = 1;
    if (direction > 0 && x == max)
        direction = -1;
    PutBig(v, 0, width, direction > 0 ? x + 1 : x - 1);
}

double Moved(double x, int direction)
{
    if (!std::isfinite(x))
        return x;
    // Moves by 0.2 percent, but at least 0.01 so that values near zero still change: 100 moves by
    // 0.2, 1 by 0.01.
    return x + direction * std::max(std::fabs(x) * 0.002, 0.01);
}

} // namespace

void WanderValue(SimSymbol& s, std::uint32_t step)
{
    if (s.access != 1)
        return;
    const int d = Direction(s.handle, step);
    std::vector<std::uint8_t>& v = s.value;
    // The size checks guard the unchecked byte access; a value of unexpected length stays
    // unchanged.
    switch (s.type) {
    case 0x02:
        if (v.size() == 1)
            StepUnsigned(v, 1, d);
        break;
    case 0x03:
        if (v.size() == 2)
            StepSigned(v, 2, d);
        break;
    case 0x04:
        if (v.size() == 4)
            StepSigned(v, 4, d);
        break;
    case 0x30:
        if (v.size() == 4)
            StepSigned(v, 4, d * 655); // about 0.01
        break;
    case 0x31:
        if (v.size() == 8)
            StepSigned(v, 8, std::int64_t{d} * 42949673); // about 0.01
        break;
    case 0x83:
        if (v.size() == 2)
            StepUnsigned(v, 2, d);
        break;
    case 0x84:
    case 0x10:
    case 0x11:
    case 0x42:
        if (v.size() == 4)
            StepUnsigned(v, 4, d);
        break;
    case 0x20:
        if (v.size() == 4) {
            const auto bits = static_cast<std::uint32_t>(GetBig(v, 0, 4));
            float f;
            std::memcpy(&f, &bits, 4);
            f = static_cast<float>(Moved(f, d));
            std::uint32_t out;
            std::memcpy(&out, &f, 4);
            PutBig(v, 0, 4, out);
        }
        break;
    case 0x21:
        if (v.size() == 8) {
            const std::uint64_t bits = GetBig(v, 0, 8);
            double x;
            std::memcpy(&x, &bits, 8);
            x = Moved(x, d);
            std::uint64_t out;
            std::memcpy(&out, &x, 8);
            PutBig(v, 0, 8, out);
        }
        break;
    case 0x40:
        if (v.size() == 8) {
            // Only the first four bytes advance, whatever the direction, and they stop at the
            // 32-bit maximum instead of wrapping to 0.
            const std::uint64_t seconds = GetBig(v, 0, 4);
            if (seconds < std::numeric_limits<std::uint32_t>::max())
                PutBig(v, 0, 4, seconds + 1);
        }
        break;
    default: break;
    }
}

} // namespace simctl
