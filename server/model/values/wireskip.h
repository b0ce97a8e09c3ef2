#pragma once

#include <cstdint>

class ByteStream;

// Passes over one value of the given type code in a reply (its wire form), for a table slot whose
// value object is gone. An unknown code or a short reply throws NetException 37014.
void SkipWireValue(ByteStream& reply, std::uint8_t typeCode);

// Whether the code is one of the fifteen value types.
bool IsKnownTypeCode(std::uint8_t typeCode);
