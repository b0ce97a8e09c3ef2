#include "server/model/control/controlaction.h"

#include "server/link/core/exchange.h"
#include "server/link/core/netexception.h"
#include "server/link/net/connection.h"
#include "server/link/core/resultbyte.h"

#include <memory>

ControlAction::ControlAction() : m_completion(this, &ControlAction::OnReply) {}

ControlAction::~ControlAction()
{
    if (m_exchange) {
        // The connection must not complete an exchange that no longer exists.
        if (m_connection)
            m_connection->Withdraw(m_exchange);
        delete m_exchange;
    }
}

void ControlAction::AppendParameters(ByteStream&) {}

void ControlAction::Execute(Connection* connection, FunctionReturnBase* caller, bool priority)
{
    if (m_busy)
        return;
    ByteStream request(GetRequestCode());
    AppendParameters(request);
    auto exchange = std::make_unique<Exchange>(request, &m_completion);
    m_busy = true;
    m_caller = caller;
    m_connection = connection;
    m_exchange = exchange.get();
    try {
        connection->Submit(m_exchange, priority);
    } catch (...) {
        // A refused request must not leave the action busy for good.
        m_exchange = nullptr;
        m_connection = nullptr;
        m_busy = false;
        throw;
    }
    exchange.release();
}

void ControlAction::OnReply()
{
    std::uint8_t result = 0;
    const std::uint32_t status = TakeResultByte(*m_exchange, result);
    delete m_exchange;
    m_exchange = nullptr;
    m_connection = nullptr;
    m_busy = false;
    FunctionReturnBase* caller = m_caller;
    m_caller = nullptr;
    if (caller)
        caller->Invoke(status, result);
}
