/*
 * Stands between a conversation and a reply target that may die first, passing the reply on only
 * while the target's life token is held.
 */
#include "client/lib/baitemrelay.h"

namespace client {

TBAReplyRelay* TBAReplyRelay::Make(TBADdeClientConv* conv, const TDdeReplyEvent& target, std::weak_ptr<int> life)
{
    return new TBAReplyRelay(conv, target, std::move(life));
}

TBAReplyRelay::TBAReplyRelay(TBADdeClientConv* conv, const TDdeReplyEvent& target, std::weak_ptr<int> life)
    : m_conv(conv), m_target(target), m_life(std::move(life))
{
    FreeNotification(conv);
}

void TBAReplyRelay::Notification(vcl::TComponent* component, vcl::TOperation operation)
{
    if (operation == vcl::opRemove && component == m_conv)
        delete this; // the conversation abandons its transactions without a reply
}

void TBAReplyRelay::OnReply(const char* text, EDdeError* error)
{
    // Copied to locals because the relay is deleted before the target runs, which may itself free
    // the conversation.
    TDdeReplyEvent target = m_target;
    std::weak_ptr<int> life = m_life;
    delete this;
    if (!life.expired())
        target(text, error);
}

} // namespace client
