/*
 * Make fills the slot, Submit hands the held exchange to the stored connection, and Reset
 * withdraws it before freeing it. Submit needs a filled slot.
 */
#include "server/model/values/exchangeslot.h"

#include "server/link/net/connection.h"

Exchange& ExchangeSlot::Make(Connection* connection, const ByteStream& request, Event* done)
{
    Reset();
    m_exchange = std::make_unique<Exchange>(request, done);
    m_connection = connection;
    return *m_exchange;
}

void ExchangeSlot::Submit(bool priority) { m_connection->Submit(m_exchange.get(), priority); }

void ExchangeSlot::Start(Connection* connection, const ByteStream& request, Event* done, bool priority)
{
    // The done event may empty or refill the slot inside Submit, so the catch compares addresses
    // before it reads the state.
    Exchange& exchange = Make(connection, request, done);
    try {
        connection->Submit(&exchange, priority);
    } catch (...) {
        // One the connection queued stays: its reply or failure ends it.
        if (m_exchange.get() == &exchange && exchange.GetState() == Exchange::New)
            Reset();
        throw;
    }
}

void ExchangeSlot::Reset()
{
    // Moving the pointer out first makes the slot already read as empty during Withdraw.
    std::unique_ptr<Exchange> exchange = std::move(m_exchange);
    if (exchange && m_connection)
        m_connection->Withdraw(exchange.get());
    m_connection = nullptr;
}
