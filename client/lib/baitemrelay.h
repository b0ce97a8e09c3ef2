#pragma once

// Carries one asynchronous reply of a conversation to an object that may be freed before the
// reply comes (an item or device waiting in a nested loop): the reply is dropped once the
// target's life token has expired. The relay frees itself after the reply, or when the
// conversation is freed without giving one. User-interface thread only.

#include "client/lib/baddeclientconv.h"
#include "platform/vcl/component.h"

#include <memory>

namespace client {

class TBAReplyRelay : public vcl::TComponent {
public:
    // Made on the heap; watches the conversation.
    static TBAReplyRelay* Make(TBADdeClientConv* conv, const TDdeReplyEvent& target, std::weak_ptr<int> life);

    // The event to hand the conversation (once).
    TDdeReplyEvent Event() { return TDdeReplyEvent(this, &TBAReplyRelay::OnReply); }

protected:
    void Notification(vcl::TComponent* component, vcl::TOperation operation) override;

private:
    TBAReplyRelay(TBADdeClientConv* conv, const TDdeReplyEvent& target, std::weak_ptr<int> life);
    void OnReply(const char* text, EDdeError* error);

    TBADdeClientConv* m_conv;
    TDdeReplyEvent m_target;
    std::weak_ptr<int> m_life;
};

} // namespace client
