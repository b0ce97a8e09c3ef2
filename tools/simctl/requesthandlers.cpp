/*
 * Holds handlers for a few simple data requests and builds the table that maps request codes to
 * handlers, to which two other helpers add their own entries.
 */
#include "tools/simctl/requesthandlers.h"

#include "tools/simctl/control_actions.h"
#include "tools/simctl/simcodes.h"
#include "tools/simctl/values_handlers.h"

namespace simctl {

namespace {

using Bytes = std::vector<std::uint8_t>;
using Request = std::span<const std::uint8_t>;

Bytes Ping(ControlState&, Request) { return {0x00}; }

Bytes Echo(ControlState&, Request r)
{
    Bytes out(r.size(), 0x00); // the result byte takes the code's place
    for (std::size_t i = 1; i < r.size(); ++i)
        out[i] = r[i];
    return out;
}

Bytes Counter(ControlState& s, Request)
{
    // Incremented first, so the first reply carries 1; the count goes out high byte first, as 00
    // 00 00 01.
    const std::uint32_t n = ++s.counter;
    return {0x00, static_cast<std::uint8_t>(n >> 24), static_cast<std::uint8_t>(n >> 16),
            static_cast<std::uint8_t>(n >> 8), static_cast<std::uint8_t>(n)};
}

Bytes Sized(ControlState&, Request r)
{
    if (r.size() < 3)
        return {code::UnknownResult};
    // For the bytes 01 02 after the code, n is 258; the filler wraps after FF, so its last byte is
    // 01.
    const std::size_t n = (std::size_t{r[1]} << 8) | r[2];
    Bytes out{0x00};
    for (std::size_t i = 0; i < n; ++i)
        out.push_back(static_cast<std::uint8_t>(i));
    return out;
}

} // namespace

HandlerTable MakeHandlerTable()
{
    HandlerTable t;
    t.Set(code::Ping, Ping);
    t.Set(code::Echo, Echo);
    t.Set(code::Counter, Counter);
    t.Set(code::Sized, Sized);
    AddControlActionHandlers(t);
    AddValueHandlers(t);
    return t;
}

} // namespace simctl
