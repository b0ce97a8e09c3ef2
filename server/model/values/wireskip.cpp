/*
 * Steps over values in a reply by their type code alone, so the values after them are still read
 * from the right position. The two switches must list the same codes, and the widths must match
 * what ValueWire takes.
 */
#include "server/model/values/wireskip.h"

#include <string>

#include "server/link/core/bytestream.h"
#include "server/link/core/netexception.h"

bool IsKnownTypeCode(std::uint8_t code)
{
    switch (code) {
    case 0x01:
    case 0x02:
    case 0x03:
    case 0x83:
    case 0x04:
    case 0x84:
    case 0x10:
    case 0x11:
    case 0x20:
    case 0x21:
    case 0x30:
    case 0x31:
    case 0x40:
    case 0x42:
    case 0x50: return true;
    default: return false;
    }
}

void SkipWireValue(ByteStream& reply, std::uint8_t code)
{
    switch (code) {
    case 0x01:
    case 0x02: reply.ExtractByte(); break;
    case 0x03:
    case 0x83: reply.ExtractWord(); break;
    case 0x04:
    case 0x84:
    case 0x10:
    case 0x11:
    case 0x20:
    case 0x30:
    case 0x42: reply.ExtractDword(); break;
    // Signedness and meaning do not matter here, only the four bytes consumed.
    case 0x21:
    case 0x31:
    case 0x40:
        reply.ExtractDword();
        reply.ExtractDword();
        break;
    case 0x50: {
        // A string has no fixed width, so it is extracted in full and discarded.
        std::string text;
        reply.ExtractString(text);
        break;
    }
    // Without a known width the start of the next value cannot be found, so reading stops.
    default: ThrowNetException(MsgId::InvalidReplySyntax);
    }
}
