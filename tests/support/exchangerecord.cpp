/*
 * Records each completion of an exchange that reports back to this object through Invoke. SubmitTo
 * remembers the connection so the destructor can withdraw what is still pending.
 */
#include "tests/support/exchangerecord.h"

#include "server/link/net/connection.h"

#include <span>

namespace testsupport {

ExchangeRecord::ExchangeRecord(const Bytes& request, std::string name, std::vector<std::string>* log,
                               std::vector<ExchangeRecord*>* order)
    : exchange(ByteStream(std::span<const std::uint8_t>(request)), this), name(std::move(name)), m_log(log),
      m_order(order)
{
}

ExchangeRecord::ExchangeRecord(const ByteStream& request) : exchange(request, this), m_log(nullptr), m_order(nullptr) {}

ExchangeRecord::~ExchangeRecord()
{
    // The exchange holds a pointer to this record, so a pending one must leave the connection
    // first. After a completion the connection is not touched.
    if (m_submittedTo && !Done())
        m_submittedTo->Withdraw(&exchange);
}

void ExchangeRecord::SubmitTo(Connection& connection, bool priority)
{
    m_submittedTo = &connection;
    connection.Submit(&exchange, priority);
}

void ExchangeRecord::Invoke()
{
    ++completions;
    state = exchange.GetState();
    if (ByteStream* r = exchange.GetReply())
        reply.assign(r->Bytes().begin(), r->Bytes().end());
    // A missing reply, not the state, makes the entry "failed"; `reply` then keeps its earlier
    // bytes.
    if (m_log)
        m_log->push_back(name + (exchange.GetReply() ? " replied " + Hex(reply) : " failed " + std::to_string(state)));
    if (m_order)
        m_order->push_back(this);
    if (then)
        then();
}

} // namespace testsupport
