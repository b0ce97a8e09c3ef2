#include "server/model/control/memory.h"

#include "platform/afx/archive.h"
#include "server/link/core/bytestream.h"
#include "server/link/core/exchange.h"
#include "server/link/core/netexception.h"
#include "server/link/net/connection.h"
#include "server/link/core/resultbyte.h"


Memory::Memory(Connection* connection) : m_connection(connection), m_completion(this, &Memory::OnReply) {}

void Memory::Write(std::uint32_t address, std::span<const std::uint8_t> bytes, FunctionReturnBase* caller,
                   bool priority)
{
    if (m_exchange.IsBusy()) {
        if (caller)
            caller->Invoke(ReturnStatus::NotDone, 0);
        return;
    }
    // The count field is 16 bits; a longer block could never fit a message anyway.
    if (bytes.size() > 0xFFFF)
        ThrowNetException(MsgId::MessageTooLong);
    ByteStream request(GetWriteCode());
    request.AppendDword(address).AppendWord(static_cast<std::uint16_t>(bytes.size())).AppendBytes(bytes);
    m_caller = caller;
    // Held before it is submitted: a reply handled within Submit finds it. One refused before it
    // was queued (37015) leaves the memory free; one that is queued stays, and its reply or failure
    // ends it.
    try {
        m_exchange.Start(m_connection, request, &m_completion, priority);
    } catch (...) {
        if (!m_exchange.IsBusy())
            m_caller = nullptr;
        throw;
    }
}

void Memory::OnReply()
{
    std::uint8_t result = 0;
    const std::uint32_t status = TakeResultByte(*m_exchange.Get(), result);
    m_exchange.Reset();
    FunctionReturnBase* caller = m_caller;
    m_caller = nullptr;
    if (caller)
        caller->Invoke(status, result);
}

void Memory::Serialize(afx::CArchive& ar)
{
    if (ar.IsStoring())
        ar << static_cast<const afx::CObject*>(m_connection);
    else
        ar >> m_connection;
}
