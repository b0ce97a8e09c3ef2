/*
 * Records an exchange's outcome, then fires the done event last, because its handler may delete
 * the exchange.
 */
#include "server/link/core/exchange.h"

AFX_IMPLEMENT_DYNAMIC(Exchange, afx::CObject)
AFX_IMPLEMENT_DYNAMIC(PendingExchange, afx::CObject)

void Exchange::OnReply(ByteStream* reply)
{
    m_reply = reply;
    m_state = Replied;
    FireDone();
}

void Exchange::OnFail()
{
    m_reply = nullptr;
    FireDone();
}
