#include "server/link/core/exchange.h"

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
