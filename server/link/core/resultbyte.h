#pragma once

#include "server/link/core/callbacks.h"
#include "server/link/core/exchange.h"
#include "server/link/core/netexception.h"

#include <cstdint>

// The status of an ended exchange whose reply is a result byte: Replied with the byte, NotDone
// when the reply lacks it (the decoding error goes no further), Failed when there was no reply.
inline std::uint32_t TakeResultByte(const Exchange& exchange, std::uint8_t& result)
{
    result = 0;
    if (exchange.GetState() != Exchange::Replied)
        return ReturnStatus::Failed;
    ByteStream* reply = exchange.GetReply();
    if (!reply || reply->IsEmpty())
        return ReturnStatus::NotDone;
    result = reply->ExtractByte();
    return ReturnStatus::Replied;
}
