/*
 * Handlers for the requests that act on a simulated control, registered by request code. Each
 * checks the request's length before reading its fields, then the control's mode, changes
 * s.actions and returns a result byte. The state enforces the order of a download: shutdown takes
 * the I/O lock, begin programming needs that lock and sets the range, writes must fall inside it,
 * and end programming closes it.
 */
#include "tools/simctl/control_actions.h"

#include "tools/simctl/controlstate.h"

namespace simctl {

namespace {

using Bytes = std::vector<std::uint8_t>;
using Request = std::span<const std::uint8_t>;

constexpr std::uint8_t kReset = 0x10;
constexpr std::uint8_t kShutdown = 0x11;
constexpr std::uint8_t kSaveValues = 0x26;
constexpr std::uint8_t kBeginProgramming = 0x44;
constexpr std::uint8_t kEndProgramming = 0x45;
constexpr std::uint8_t kReadProgramMemory = 0x46;
constexpr std::uint8_t kWriteProgramMemory = 0x47;

// Fields are big-endian. The caller must have checked the length, as nothing here does.
std::uint32_t Dword(Request r, std::size_t at)
{
    return (std::uint32_t{r[at]} << 24) | (std::uint32_t{r[at + 1]} << 16) | (std::uint32_t{r[at + 2]} << 8) |
           r[at + 3];
}

std::uint16_t Word(Request r, std::size_t at) { return static_cast<std::uint16_t>((r[at] << 8) | r[at + 1]); }

// The programmed bytes and the last range survive a reset.
Bytes Reset(ControlState& s, Request r)
{
    if (r.size() != 1)
        return {actionresult::Malformed};
    // A restart ends the I/O lock and any programming.
    ++s.actions.resets;
    s.actions.runStatus = ControlActionState::kRunning;
    s.actions.programming = false;
    return {0x00};
}

Bytes Shutdown(ControlState& s, Request r)
{
    if (r.size() != 1)
        return {actionresult::Malformed};
    ++s.actions.shutdowns;
    s.actions.runStatus = ControlActionState::kIoLock;
    return {0x00};
}

Bytes SaveValues(ControlState& s, Request r)
{
    if (r.size() != 1)
        return {actionresult::Malformed};
    ++s.actions.saves;
    return {0x00};
}

// Nine bytes are the code and two addresses. The range is judged before the lock, so a backwards
// one gets OutOfRange even on a running control. Beginning again while programming replaces the
// range.
Bytes BeginProgramming(ControlState& s, Request r)
{
    if (r.size() != 9)
        return {actionresult::Malformed};
    const std::uint32_t start = Dword(r, 1);
    const std::uint32_t end = Dword(r, 5);
    if (end < start)
        return {actionresult::OutOfRange};
    if (s.actions.runStatus != ControlActionState::kIoLock)
        return {actionresult::NotLocked};
    s.actions.programming = true;
    s.actions.programStart = start;
    s.actions.programEnd = end;
    return {0x00};
}

// Leaves the I/O lock in place; of these handlers only Reset returns the control to running.
Bytes EndProgramming(ControlState& s, Request r)
{
    if (r.size() != 1)
        return {actionresult::Malformed};
    if (!s.actions.programming)
        return {actionresult::NotProgramming};
    s.actions.programming = false;
    return {0x00};
}

Bytes WriteProgramMemory(ControlState& s, Request r)
{
    // The first test keeps Word from reading past a short request. With a count of 3 the request
    // must be 10 bytes long.
    if (r.size() < 7 || r.size() != 7u + Word(r, 5))
        return {actionresult::Malformed};
    if (!s.actions.programming)
        return {actionresult::NotProgramming};
    const std::uint32_t address = Dword(r, 1);
    const std::uint16_t count = Word(r, 5);
    // Summed in 64 bits so that a block near the top address cannot wrap round and pass the range
    // test. For the range 0x100 to 0x1FF, 0x10 bytes at 0x1F0 give 0x200 and fit; 0x11 bytes do
    // not. An empty block skips the test, whose last - 1 has no meaning for it.
    const std::uint64_t last = std::uint64_t{address} + count; // one past the block
    if (count && (address < s.actions.programStart || last - 1 > s.actions.programEnd))
        return {actionresult::OutOfRange};
    for (std::uint16_t i = 0; i < count; ++i)
        s.actions.programMemory[address + i] = r[7 + i];
    return {0x00};
}

// Works in any mode and ignores the programmed range.
Bytes ReadProgramMemory(ControlState& s, Request r)
{
    if (r.size() != 7)
        return {actionresult::Malformed};
    const std::uint32_t address = Dword(r, 1);
    const std::uint16_t count = Word(r, 5);
    Bytes out{0x00};
    for (std::uint32_t i = 0; i < count; ++i) {
        auto it = s.actions.programMemory.find(address + i);
        out.push_back(it == s.actions.programMemory.end() ? 0xFF : it->second);
    }
    return out;
}

} // namespace

void AddControlActionHandlers(HandlerTable& table)
{
    table.Set(kReset, Reset);
    table.Set(kShutdown, Shutdown);
    table.Set(kSaveValues, SaveValues);
    table.Set(kBeginProgramming, BeginProgramming);
    table.Set(kEndProgramming, EndProgramming);
    table.Set(kReadProgramMemory, ReadProgramMemory);
    table.Set(kWriteProgramMemory, WriteProgramMemory);
}

} // namespace simctl
