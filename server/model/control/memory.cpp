#include "server/model/control/memory.h"

#include "platform/afx/archive.h"
#include "server/link/core/bytestream.h"
#include "server/link/core/exchange.h"
#include "server/link/core/netexception.h"
#include "server/link/net/connection.h"
#include "server/link/core/resultbyte.h"

#include <memory>

Memory::Memory(Connection* connection) : m_connection(connection), m_completion(this, &Memory::OnReply) {}

Memory::~Memory()
{
    if (m_exchange) {
        if (m_connection)
            m_connection->Withdraw(m_exchange);
        delete m_exchange;
    }
}

void Memory::Write(std::uint32_t address, std::span<const std::uint8_t> bytes, FunctionReturnBase* caller,
                   bool priority)
{
    if (m_busy) {
        if (caller)
            caller->Invoke(ReturnStatus::NotDone, 0);
        return;
    }
    // The count field is 16 bits; a longer block could never fit a message anyway.
    if (bytes.size() > 0xFFFF)
        ThrowNetException(MsgId::MessageTooLong);
    ByteStream request(GetWriteCode());
    request.AppendDword(address).AppendWord(static_cast<std::uint16_t>(bytes.size())).AppendBytes(bytes);
    // Stored before Submit: a reply handled within it finds the exchange.
    m_exchange = new Exchange(request, &m_completion);
    m_caller = caller;
    m_busy = true;
    Exchange* const submitted = m_exchange;
    try {
        m_connection->Submit(submitted, priority);
    } catch (...) {
        // Refused before it was queued (37015): the memory is free again. One that is queued
        // stays, and its reply or failure ends it.
        if (m_exchange == submitted && submitted->GetState() == Exchange::New) {
            delete submitted;
            m_exchange = nullptr;
            m_caller = nullptr;
            m_busy = false;
        }
        throw;
    }
}

void Memory::OnReply()
{
    std::uint8_t result = 0;
    const std::uint32_t status = TakeResultByte(*m_exchange, result);
    delete m_exchange;
    m_exchange = nullptr;
    m_busy = false;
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
