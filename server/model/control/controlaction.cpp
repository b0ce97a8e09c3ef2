/*
 * Sends a command and reports its result byte: Execute builds the request and starts the exchange,
 * and OnReply unpacks the answer and calls the waiting caller.
 */
#include "server/model/control/controlaction.h"

#include "server/link/core/exchange.h"
#include "server/link/core/netexception.h"
#include "server/link/net/connection.h"
#include "server/link/core/resultbyte.h"


ControlAction::ControlAction() : m_completion(this, &ControlAction::OnReply) {}

void ControlAction::AppendParameters(ByteStream&) {}

void ControlAction::Execute(Connection* connection, FunctionReturnBase* caller, bool priority)
{
    if (m_exchange.IsBusy())
        return;
    ByteStream request(GetRequestCode());
    AppendParameters(request);
    m_caller = caller;
    // A refused request leaves the action idle.
    m_exchange.Start(connection, request, &m_completion, priority);
}

void ControlAction::OnReply()
{
    std::uint8_t result = 0;
    const std::uint32_t status = TakeResultByte(*m_exchange.Get(), result);
    // The result is already copied out; freeing the slot and m_caller before Invoke lets the
    // caller start the next Execute from its callback.
    m_exchange.Reset();
    FunctionReturnBase* caller = m_caller;
    m_caller = nullptr;
    if (caller)
        caller->Invoke(status, result);
}
