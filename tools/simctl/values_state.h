#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace simctl {

// One variable of the simulated control's symbol table. Limits and value are kept in the type's
// wire form (big-endian), so requests and replies copy them as they stand.
struct SimSymbol {
    std::string name;
    std::uint32_t handle = 0;
    std::uint8_t access = 1; // 1 monitor, 2 tunable, 3 configure
    std::uint8_t type = 0;   // the value type code
    std::vector<std::uint8_t> minimum, maximum, value;
};

// A value table the server created: its capacity and the handles it holds, in table order.
struct SimTable {
    std::uint16_t capacity = 0;
    std::vector<std::uint32_t> handles;
};

// The symbol table, values, value tables and identity of one simulated control.
struct ValuesState {
    std::vector<SimSymbol> symbols;
    std::map<std::uint32_t, std::size_t> byHandle;
    std::map<std::uint32_t, SimTable> tables;
    std::uint32_t nextTable = 1;
    std::size_t maxTables = 8192;
    std::uint16_t replyLimit = 256; // longest reply data: pages of the symbol table fit into it
    // Keyed by the identity's read code.
    std::map<std::uint8_t, std::string> identity = {{0x50, "QB-2"},  {0x51, "SIMCTL"}, {0x52, "SIM"},
                                                    {0x54, "APP-1"}, {0x55, "CFG-0"},  {0x57, "SIM-PRODUCT"}};

    SimSymbol* Find(std::uint32_t handle);
};

// Result bytes of value writes and table requests besides 0 (success); the server's message table
// reads 2, 3 and 4 as "out of range", "too large" and "only when the control is shutdown".
namespace valueresult {
inline constexpr std::uint8_t Refused = 0x01; // unknown handle or table, read-only, wrong type, full
inline constexpr std::uint8_t BelowMinimum = 0x02;
inline constexpr std::uint8_t AboveMaximum = 0x03;
inline constexpr std::uint8_t NotInIoLock = 0x04; // a configure value written while running
inline constexpr std::uint8_t Malformed = 0xFE;   // the request's length does not match
} // namespace valueresult

// Reads a symbol file (see data/values.sym): one variable a line,
//     name  type  access  minimum  maximum  initial
// with '-' for the limits of monitor and boolean values; "repeat N line" makes N variables of the
// line with {n} in the name replaced by 0 .. N-1; "identity WHAT TEXT" sets an identifier (protocol,
// system, control, application, configuration, product). Handles are 0x1000, 0x1001, ... in file
// order. On a bad line returns nullopt with the line number and the reason in *error.
std::optional<ValuesState> LoadValues(const std::string& path, std::string* error);
std::optional<ValuesState> ParseValues(const std::string& text, std::string* error);

// The wire form of a value of the type written as text in a symbol file; nullopt when it does not
// read as that type.
std::optional<std::vector<std::uint8_t>> ParseWireValue(std::uint8_t type, const std::string& text);
// The type code of a type name of the symbol file ("int", "float", "string", ...), or nullopt.
std::optional<std::uint8_t> TypeCodeOf(const std::string& name);
// The length of a value at the front of the bytes in its wire form, or nullopt when cut short.
std::optional<std::size_t> WireLength(std::uint8_t type, const std::uint8_t* data, std::size_t size);
// -1, 0 or 1 in the type's own order (signed, unsigned, numeric or text); nullopt when the two do
// not compare (a float that is not a number).
std::optional<int> CompareWire(std::uint8_t type, const std::vector<std::uint8_t>& a,
                               const std::vector<std::uint8_t>& b);

} // namespace simctl
