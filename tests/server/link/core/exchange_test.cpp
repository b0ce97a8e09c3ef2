#include "server/link/core/exchange.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

// Owner of an exchange, as the control model is: it deletes the exchange in its done handler and
// decodes the reply there, while the reply bytes are still valid.
struct Owner {
    Owner() : done(this, &Owner::OnDone) {}

    void OnDone()
    {
        ++calls;
        state = exchange->GetState();
        hadReply = exchange->GetReply() != nullptr;
        if (hadReply)
            first = exchange->GetReply()->ExtractByte();
        exchange.reset();
    }

    NotifyEvent<Owner> done;
    std::unique_ptr<Exchange> exchange;
    int calls = 0;
    std::uint32_t state = 99;
    bool hadReply = false;
    std::uint8_t first = 0;
};

TEST(Exchange, StartsNewWithACopyOfTheRequest)
{
    ByteStream request(0x21);
    request.AppendWord(0x0102);
    Exchange e(request, nullptr);
    request.AppendByte(7);
    EXPECT_EQ(e.GetState(), Exchange::New);
    EXPECT_EQ(e.GetSize(), 3u);
    EXPECT_EQ(e.GetReply(), nullptr);
}

TEST(Exchange, ReplyFiresDoneOnceWithTheReply)
{
    Owner o;
    o.exchange = std::make_unique<Exchange>(ByteStream(0x10), &o.done);
    o.exchange->SetState(Exchange::Queued);
    ByteStream reply(0x00);
    o.exchange->OnReply(&reply); // the handler deletes the exchange
    EXPECT_EQ(o.calls, 1);
    EXPECT_EQ(o.state, Exchange::Replied);
    EXPECT_TRUE(o.hadReply);
    EXPECT_EQ(o.first, 0);
}

TEST(Exchange, FailureKeepsTheStateOfTheLastFailure)
{
    for (Exchange::State state : {Exchange::Queued, Exchange::Garbled, Exchange::Refused}) {
        Owner o;
        o.exchange = std::make_unique<Exchange>(ByteStream(0x10), &o.done);
        ByteStream early(0x05);
        o.exchange->OnReply(&early); // a reply pointer left from earlier must not survive a failure
        o.exchange = std::make_unique<Exchange>(ByteStream(0x10), &o.done);
        o.exchange->SetState(state);
        o.exchange->OnFail();
        EXPECT_EQ(o.calls, 2);
        EXPECT_EQ(o.state, state);
        EXPECT_FALSE(o.hadReply);
    }
}

TEST(Exchange, BufferedReplyLivesWithTheExchange)
{
    auto e = std::make_unique<Exchange>(ByteStream(0x10), nullptr);
    e->SetBufferedReply(std::make_unique<ByteStream>(ByteStream(0x33)));
    ASSERT_NE(e->GetBufferedReply(), nullptr);
    EXPECT_EQ((*e->GetBufferedReply())[0], 0x33);
    e.reset(); // no leak under the sanitizer build
}

TEST(PendingExchange, OwnsItsPacket)
{
    Exchange e(ByteStream(0x10), nullptr);
    PendingExchange p(&e, std::make_unique<MasterOutPacket>(e.GetRequest().Bytes(), DataRequest, 3), 1500, 1);
    EXPECT_EQ(p.packet->GetHeader(), 0x23);
    EXPECT_EQ(p.exchange, &e);
    EXPECT_EQ(p.timer, 1500u);
    EXPECT_EQ(p.retries, 1);
}

} // namespace
