/*
 * Implements the requests that list, read and write values, manage value tables, and read or set
 * identity texts. AddValueHandlers enters each function in the handler table under its request
 * code; a handler then gets the control's state and the whole request, with the code at index 0
 * and big-endian fields from index 1. Each handler checks the length before it reads a field, and
 * a failed check returns a single result byte and changes nothing. Symbols, tables and identities
 * all live in ControlState::values, so a write shows up in later reads and in every table that
 * lists the value.
 */
#include "tools/simctl/values_handlers.h"

#include <algorithm>

#include "tools/simctl/values_state.h"
#include "tools/simctl/wander.h"

namespace simctl {

namespace {

using Bytes = std::vector<std::uint8_t>;
using Request = std::span<const std::uint8_t>;
namespace result = valueresult;

// Reads four bytes, high byte first: 00 00 10 02 gives 0x1002. There is no bounds check, so the
// caller must have verified the request's length.
std::uint32_t Dword(Request r, std::size_t at)
{
    return (std::uint32_t{r[at]} << 24) | (std::uint32_t{r[at + 1]} << 16) | (std::uint32_t{r[at + 2]} << 8) |
           r[at + 3];
}

// A reply that starts with result 0.
Bytes Ok()
{
    Bytes b;
    b.reserve(64);
    b.push_back(0);
    return b;
}

std::uint16_t Word(Request r, std::size_t at) { return static_cast<std::uint16_t>((r[at] << 8) | r[at + 1]); }

void PutWord(Bytes& b, std::uint32_t v)
{
    b.push_back(static_cast<std::uint8_t>(v >> 8));
    b.push_back(static_cast<std::uint8_t>(v));
}

void PutDword(Bytes& b, std::uint32_t v)
{
    PutWord(b, v >> 16);
    PutWord(b, v & 0xFFFF);
}

Bytes Record(const SimSymbol& s)
{
    Bytes r(s.name.begin(), s.name.end());
    r.push_back(0);
    PutDword(r, s.handle);
    r.push_back(s.access);
    r.push_back(s.type);
    // Monitor values (access 1) and booleans (type 0x01) have no limits, so their records end
    // after the type byte. A reader must look at access and type to know where the next record
    // starts.
    if (s.access != 1 && s.type != 0x01) {
        r.insert(r.end(), s.minimum.begin(), s.minimum.end());
        r.insert(r.end(), s.maximum.begin(), s.maximum.end());
    }
    return r;
}

Bytes SymbolTableSize(ControlState& c, Request)
{
    Bytes out = Ok();
    PutWord(out, static_cast<std::uint32_t>(c.values.symbols.size()));
    return out;
}

// As many records from the first index as fit into one reply (at least one).
Bytes SymbolTable(ControlState& c, Request r)
{
    if (r.size() != 5)
        return {result::Malformed};
    // A long table is read in pieces: if a reply starting at index 0 holds 40 records, the next
    // request asks from index 40. An index past the end is no error and gives just the result and
    // the echoed index.
    const std::uint16_t first = Word(r, 1);
    Bytes out = Ok();
    PutWord(out, first);
    const auto& symbols = c.values.symbols;
    for (std::size_t i = first; i < symbols.size(); ++i) {
        Bytes record = Record(symbols[i]);
        // The first record goes in even if it alone exceeds the limit; otherwise the reader would
        // get an empty piece and never advance.
        if (i > first && out.size() + record.size() > c.values.replyLimit)
            break;
        out.insert(out.end(), record.begin(), record.end());
    }
    return out;
}

Bytes ReadValue(ControlState& c, Request r)
{
    if (r.size() != 5)
        return {result::Malformed};
    const SimSymbol* s = c.values.Find(Dword(r, 1));
    if (!s)
        return {result::Refused};
    Bytes out = Ok();
    out.insert(out.end(), s->value.begin(), s->value.end());
    return out;
}

Bytes WriteValue(ControlState& c, Request r)
{
    // Seven bytes is the least possible: code, four bytes of handle, type, and one byte of value.
    if (r.size() < 7)
        return {result::Malformed};
    SimSymbol* s = c.values.Find(Dword(r, 1));
    if (!s || s->access == 1 || r[5] != s->type)
        return {result::Refused};
    // The value must fill the rest of the request exactly. A string whose NUL comes early, with
    // bytes after it, is malformed.
    auto length = WireLength(s->type, r.data() + 6, r.size() - 6);
    if (!length || *length != r.size() - 6)
        return {result::Malformed};
    Bytes value(r.begin() + 6, r.end());
    // Both limits are inclusive. A comparison without an order, as with a NaN, counts as a
    // failure, so a NaN is refused as below the minimum.
    if (s->type != 0x01) {
        auto low = CompareWire(s->type, value, s->minimum);
        if (!low || *low < 0)
            return {result::BelowMinimum};
        auto high = CompareWire(s->type, value, s->maximum);
        if (!high || *high > 0)
            return {result::AboveMaximum};
    }
    // Configure values (access 3) change only in I/O lock. As this is tested last, an out-of-range
    // value reports its limit even when the control is not in I/O lock.
    if (s->access == 3 && c.actions.runStatus != ControlActionState::kIoLock)
        return {result::NotInIoLock};
    s->value = std::move(value);
    return {0};
}

Bytes CreateTable(ControlState& c, Request r)
{
    if (r.size() != 3)
        return {result::Malformed};
    const std::uint16_t capacity = Word(r, 1);
    if (capacity == 0 || c.values.tables.size() >= c.values.maxTables)
        return {result::Refused};
    // Handles come from a running counter, so destroying a table does not make its handle
    // available to the next one created.
    const std::uint32_t handle = c.values.nextTable++;
    c.values.tables[handle].capacity = capacity;
    Bytes out = Ok();
    PutDword(out, handle);
    return out;
}

Bytes DestroyTable(ControlState& c, Request r)
{
    if (r.size() != 5)
        return {result::Malformed};
    return {c.values.tables.erase(Dword(r, 1)) ? std::uint8_t{0} : result::Refused};
}

Bytes AddTableValue(ControlState& c, Request r)
{
    if (r.size() != 9)
        return {result::Malformed};
    auto table = c.values.tables.find(Dword(r, 1));
    const std::uint32_t value = Dword(r, 5);
    if (table == c.values.tables.end() || !c.values.Find(value))
        return {result::Refused};
    auto& handles = table->second.handles;
    // A table takes each value once and no more than its capacity. The reply is the new value's
    // zero-based position, so the size is read before the push.
    if (handles.size() >= table->second.capacity || std::find(handles.begin(), handles.end(), value) != handles.end())
        return {result::Refused};
    Bytes out = Ok();
    PutWord(out, static_cast<std::uint32_t>(handles.size()));
    handles.push_back(value);
    return out;
}

Bytes RemoveTableValue(ControlState& c, Request r)
{
    if (r.size() != 9)
        return {result::Malformed};
    auto table = c.values.tables.find(Dword(r, 1));
    if (table == c.values.tables.end())
        return {result::Refused};
    auto& handles = table->second.handles;
    auto it = std::find(handles.begin(), handles.end(), Dword(r, 5));
    if (it == handles.end())
        return {result::Refused};
    // Erasing closes the gap: values behind the removed one move up by one position, and GetTable
    // returns them in that new order.
    handles.erase(it);
    return {0};
}

Bytes GetTable(ControlState& c, Request r)
{
    if (r.size() != 5)
        return {result::Malformed};
    auto table = c.values.tables.find(Dword(r, 1));
    if (table == c.values.tables.end())
        return {result::Refused};
    Bytes out = Ok();
    // One step is counted per read of a table, not per value, so all values in one reply wander
    // with the same step number.
    if (c.wander)
        ++c.wanderSteps;
    for (std::uint32_t h : table->second.handles) {
        // The result needs no null check: AddTableValue admits only handles that Find knows, and
        // no handler here removes a symbol.
        SimSymbol* s = c.values.Find(h);
        if (c.wander)
            WanderValue(*s, c.wanderSteps);
        out.insert(out.end(), s->value.begin(), s->value.end());
    }
    return out;
}

Bytes DestroyAllTables(ControlState& c, Request)
{
    c.values.tables.clear();
    return {0};
}

Bytes RunStatus(ControlState& c, Request) { return {0, c.actions.runStatus}; }

Bytes GetIdentity(ControlState& c, Request r)
{
    // The request code itself is the key of the text, which is why one function serves all six
    // read codes.
    const std::string& text = c.values.identity[r[0]];
    Bytes out = Ok();
    out.insert(out.end(), text.begin(), text.end());
    out.push_back(0);
    return out;
}

// The text after the code must end in its NUL; an empty identifier is refused.
Bytes SetIdentity(ControlState& c, Request r, std::uint8_t readCode)
{
    // The first NUL after the code must be the last byte: code 'A' 'B' 0 passes, while code 'A' 0
    // 'B' 0 is malformed. The size test comes first so that the iterator arithmetic stays in
    // range.
    if (r.size() < 2 || r.back() != 0 || std::find(r.begin() + 1, r.end() - 1, std::uint8_t{0}) != r.end() - 1)
        return {result::Malformed};
    if (r.size() == 2)
        return {result::Refused};
    c.values.identity[readCode] = std::string(r.begin() + 1, r.end() - 1);
    return {0};
}

} // namespace

void AddValueHandlers(HandlerTable& t)
{
    t.Set(0x12, RunStatus);
    t.Set(0x21, SymbolTableSize);
    t.Set(0x22, SymbolTable);
    t.Set(0x23, ReadValue);
    t.Set(0x25, WriteValue);
    t.Set(0x30, CreateTable);
    t.Set(0x31, DestroyTable);
    t.Set(0x32, AddTableValue);
    t.Set(0x33, GetTable);
    t.Set(0x35, DestroyAllTables);
    t.Set(0x36, RemoveTableValue);
    for (std::uint8_t code : {0x50, 0x51, 0x52, 0x54, 0x55, 0x57})
        t.Set(code, GetIdentity);
    // A set request stores its text under the code that reads it back: 0x53 writes what 0x52
    // returns, and 0x56 what 0x55 returns.
    t.Set(0x53, [](ControlState& c, Request r) { return SetIdentity(c, r, 0x52); });
    t.Set(0x56, [](ControlState& c, Request r) { return SetIdentity(c, r, 0x55); });
}

} // namespace simctl
