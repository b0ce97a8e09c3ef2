/*
 * Drives single reads and the repeating direct reads of a readable value over a scripted link. A
 * test starts a read or a subscription, answers the waiting request or fails the line, then checks
 * what the recorder was told and whether the value is free again. A read request is 0x23 followed
 * by the four-byte handle, most significant byte first; its reply is a result byte followed by the
 * value. Replies go to the oldest request sent, so the order in which reads are started decides
 * who gets which answer.
 */
#include <cmath>

#include "server/link/core/netexception.h"
#include "tests/server/model/values/fixture.h"

namespace {

using Reads = ValuesTest;

// One read of every type: request, reply bytes, and what the subscriber gets.
TEST_F(Reads, OneShotReadDecodesEveryTypeFromItsWireForm)
{
    // The tag is passed for its type alone, which selects the value class and the recorder. An
    // ASSERT in here leaves the lambda and not the test, so the types after a failing one are
    // still tried.
    auto check = [&](auto tag, Bytes valueBytes, auto expect) {
        using T = decltype(tag);
        auto value = Readable<T>(0x01020304);
        ReadRecorder<T> sub;
        value->StartRead(&sub, false);
        ASSERT_EQ(link.Next(), B({0x23, 1, 2, 3, 4}));
        Bytes reply{0};
        reply.insert(reply.end(), valueBytes.begin(), valueBytes.end());
        link.Reply(reply);
        ASSERT_EQ(sub.calls.size(), 1u);
        EXPECT_EQ(sub.calls[0].status, 1u);
        EXPECT_EQ(sub.calls[0].result, 0);
        expect(sub.calls[0].value);
        EXPECT_FALSE(value->IsReadBusy());
        EXPECT_EQ(value->GetTypeCode(), T::kTypeCode);
    };
    check(QBBoolean(), B({0xFF}), [](const QBBoolean& v) { EXPECT_EQ(v.m_value, 0xFF); });
    check(QBChar(), B({0x41}), [](const QBChar& v) { EXPECT_EQ(v.m_value, 0x41); });
    // The same two bytes give -2 here and 0xFFFE in the unsigned type below, so a mix-up of sign
    // handling shows in one of the two.
    check(QBShort(), B({0xFF, 0xFE}), [](const QBShort& v) { EXPECT_EQ(v.m_value, -2); });
    check(QBUnsignedShort(), B({0xFF, 0xFE}), [](const QBUnsignedShort& v) { EXPECT_EQ(v.m_value, 0xFFFE); });
    check(QBInt(), B({0xFF, 0xFF, 0xFF, 0xFB}), [](const QBInt& v) { EXPECT_EQ(v.m_value, -5); });
    check(QBUnsignedInt(), B({0x80, 0, 0, 1}), [](const QBUnsignedInt& v) { EXPECT_EQ(v.m_value, 0x80000001u); });
    check(QBHandle(), B({0, 0, 0x12, 0x34}), [](const QBHandle& v) { EXPECT_EQ(v.m_value, 0x1234u); });
    check(QBAddress(), B({0, 1, 0, 0}), [](const QBAddress& v) { EXPECT_EQ(v.m_value, 0x10000u); });
    check(QBFloat(), B({0x3F, 0x80, 0, 0}), [](const QBFloat& v) { EXPECT_EQ(v.m_value, 1.0f); });
    check(QBDouble(), B({0x3F, 0xF0, 0, 0, 0, 0, 0, 0}), [](const QBDouble& v) { EXPECT_EQ(v.m_value, 1.0); });
    // 0x18000 is 98304, and 98304 / 65536 = 1.5: the low 16 bits hold the fraction.
    check(QBFixed(), B({0, 1, 0x80, 0}), [](const QBFixed& v) { EXPECT_EQ(v.m_value, 0x18000); });
    // The first four bytes are a signed whole part and the last four an unsigned fraction, so -1 +
    // 0xC0000000 / 2^32 = -1 + 0.75 stands for -0.25.
    check(QBLongFixed(), B({0xFF, 0xFF, 0xFF, 0xFF, 0xC0, 0, 0, 0}), [](const QBLongFixed& v) {
        EXPECT_EQ(v.m_integer, -1);
        EXPECT_EQ(v.m_fraction, 0xC0000000u);
    });
    check(QBTimer(), B({0, 0, 0x38, 0x40}), [](const QBTimer& v) { EXPECT_EQ(v.m_value, 14400u); });
    check(QBString(), B({'A', 'B', 0}), [](const QBString& v) { EXPECT_EQ(v.m_value, "AB"); });
    // 0x01E13380 is 31536000, which is 365 days of 86400 seconds.
    check(QBBmTime(), B({0x01, 0xE1, 0x33, 0x80, 0, 0, 0, 1}), [](const QBBmTime& v) {
        EXPECT_EQ(v.m_seconds, 31536000u);
        EXPECT_EQ(v.m_microseconds, 1u);
    });
    EXPECT_EQ(link.Pending(), 0u);
}

TEST_F(Reads, ReplyStatusesFollowTheResultAndTheReplyLength)
{
    // Status 1 means that the reply could be read, even if the control refused, so a caller has to
    // look at the result as well. A refusal is complete with its one byte, while a result of 0
    // needs four more bytes for a QBInt; two are too few and give status 0.
    struct Case {
        Bytes reply;
        std::uint32_t status;
        std::uint8_t result;
    } cases[] = {
        {B({0, 0, 0, 0, 7}), 1, 0},
        {B({3}), 1, 3},       // the control's refusal is passed on
        {B({0, 0, 0}), 0, 0}, // too short for the value
        {B({}), 0, 0},        // not even a result byte
    };
    for (const Case& c : cases) {
        auto value = Readable<QBInt>(9);
        ReadRecorder<QBInt> sub;
        value->StartRead(&sub, false);
        link.Reply(c.reply);
        ASSERT_EQ(sub.calls.size(), 1u);
        EXPECT_EQ(sub.calls[0].status, c.status);
        EXPECT_EQ(sub.calls[0].result, c.result);
        EXPECT_FALSE(value->IsReadBusy());
    }
}

TEST_F(Reads, SecondReadWhileOneIsOutstandingIsIgnored)
{
    // The second StartRead returns without a request, an exception or a call to its subscriber. A
    // caller that depends on an answer has to ask IsReadBusy first.
    auto value = Readable<QBChar>(1);
    ReadRecorder<QBChar> first, second;
    value->StartRead(&first, false);
    value->StartRead(&second, true);
    EXPECT_EQ(link.Pending(), 1u);
    link.Reply(B({0, 'x'}));
    EXPECT_EQ(first.calls.size(), 1u);
    EXPECT_TRUE(second.calls.empty());
    EXPECT_EQ(link.Pending(), 0u);
}

TEST_F(Reads, FailedExchangeGivesStatusTwo)
{
    auto value = Readable<QBShort>(1);
    ReadRecorder<QBShort> sub;
    value->StartRead(&sub, false);
    // No reply arrives here, so there is no result byte to pass on; the subscriber still gets its
    // one call, and the value can be read again.
    link.FailAll();
    ASSERT_EQ(sub.calls.size(), 1u);
    EXPECT_EQ(sub.calls[0].status, 2u);
    EXPECT_FALSE(value->IsReadBusy());
}

// A refused submit must not leave the value busy for good.
TEST_F(Reads, RefusedSubmitLeavesNothingBusy)
{
    // The request takes five bytes, one for the code and four for the handle, so a limit of 4
    // refuses it at submit.
    Conn()->SetMaxMessage(4);
    auto value = Readable<QBInt>(1);
    ReadRecorder<QBInt> sub;
    try {
        value->StartRead(&sub, false);
        FAIL() << "no exception";
    } catch (const NetException& e) {
        EXPECT_EQ(e.GetMessageId(), MsgId::MessageTooLong);
    }
    EXPECT_FALSE(value->IsReadBusy());
    // Subscribe starts a read at once and meets the same refusal. It has to take the subscriber
    // back out before the exception leaves, or HasValue would report a value that nothing keeps up
    // to date.
    EXPECT_THROW(value->Subscribe(&sub), NetException);
    EXPECT_FALSE(value->HasValue());
    Conn()->SetMaxMessage(256);
    // A busy flag left over from the refusals would make this read be ignored silently.
    value->StartRead(&sub, false);
    EXPECT_EQ(link.Pending(), 1u);
    link.Reply(B({0, 0, 0, 0, 1}));
    EXPECT_EQ(sub.calls.size(), 1u);
}

TEST_F(Reads, DirectReadsRunBackToBackUntilUnsubscribed)
{
    auto value = Readable<QBInt>(5);
    ReadRecorder<QBInt> sub;
    value->Subscribe(&sub);
    EXPECT_EQ(value->GetTableState(), ReadableValue<QBInt>::DirectReads);
    EXPECT_TRUE(value->HasValue());
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(link.Next(), B({0x23, 0, 0, 0, 5}));
        link.Reply(B({0, 0, 0, 0, 7})); // unchanged values are delivered too
    }
    EXPECT_EQ(sub.calls.size(), 3u);
    // Unsubscribe does not call back the read already sent. Its reply is still delivered, as the
    // fourth call with value 8, and the loop ends after it, so a subscriber must stay alive until
    // that reply has come.
    value->Unsubscribe();
    EXPECT_FALSE(value->HasValue());
    EXPECT_EQ(link.Pending(), 1u);
    link.Reply(B({0, 0, 0, 0, 8}));
    EXPECT_EQ(sub.calls.size(), 4u);
    EXPECT_EQ(sub.calls.back().value.m_value, 8);
    EXPECT_EQ(link.Pending(), 0u);
    EXPECT_FALSE(value->IsReadBusy());
}

TEST_F(Reads, SecondSubscribeKeepsTheFirstSubscriber)
{
    auto value = Readable<QBInt>(5);
    ReadRecorder<QBInt> first, second;
    value->Subscribe(&first);
    value->Subscribe(&second);
    link.Reply(B({0, 0, 0, 0, 1}));
    EXPECT_EQ(first.calls.size(), 1u);
    EXPECT_TRUE(second.calls.empty());
    value->Unsubscribe();
    // Answers the read that was still out when the value was unsubscribed, before the recorders go
    // out of scope.
    link.Reply(B({0, 0, 0, 0, 1}));
}

TEST_F(Reads, UnsubscribeInsideADeliveryEndsTheLoop)
{
    auto value = Readable<QBInt>(5);
    ReadRecorder<QBInt> sub;
    // The value has to look at its subscription after the subscriber returns. If it decided on the
    // next read before the call, one more request would be pending below.
    sub.onCall = [&] { value->Unsubscribe(); };
    value->Subscribe(&sub);
    link.Reply(B({0, 0, 0, 0, 1}));
    EXPECT_EQ(sub.calls.size(), 1u);
    EXPECT_EQ(link.Pending(), 0u);
}

TEST_F(Reads, DirectReadLoopEndsWhenTheConnectionStops)
{
    auto value = Readable<QBInt>(5);
    ReadRecorder<QBInt> sub;
    value->Subscribe(&sub);
    // One report of status 2 ends the loop; starting the next read from that report would go on
    // failing on a stopped connection.
    link.FailAll();
    EXPECT_EQ(sub.Statuses(), (std::vector<std::uint32_t>{2}));
    EXPECT_FALSE(value->IsReadBusy());
}

// Destroying a value whose read waits in the connection leaves nothing behind to call it.
TEST_F(Reads, DestroyedValueIsWithdrawnFromTheConnection)
{
    auto value = Readable<QBInt>(5);
    auto other = Readable<QBInt>(6);
    ReadRecorder<QBInt> sub, otherSub;
    other->StartRead(&otherSub, false); // in flight
    value->StartRead(&sub, false);      // queued behind it
    // The queued read must be taken out of the connection here. Otherwise the reply to the other
    // value would send it next, and its answer would go to a freed object.
    value.reset();
    link.Reply(B({0, 0, 0, 0, 1}));
    EXPECT_EQ(otherSub.calls.size(), 1u);
    EXPECT_EQ(link.Pending(), 0u);
    EXPECT_TRUE(sub.calls.empty());
    EXPECT_FALSE(Conn()->HasPendingExchanges());
}

} // namespace

namespace {

TEST_F(Reads, ValueDestroyedWithItsReadInFlightIsNeverCalledBack)
{
    auto value = Readable<QBInt>(5);
    ReadRecorder<QBInt> sub;
    value->Subscribe(&sub);
    ASSERT_EQ(link.Pending(), 1u);
    // This request is already on the line, so its reply still arrives. The connection has to use
    // the reply up without calling the freed value, and then be ready for the next request.
    value.reset();
    link.Reply(B({0, 0, 0, 0, 1}));
    EXPECT_TRUE(sub.calls.empty());
    auto next = Readable<QBInt>(6);
    next->StartRead(&sub, false);
    EXPECT_EQ(link.Next(), B({0x23, 0, 0, 0, 6}));
    link.Reply(B({0, 0, 0, 0, 2}));
    EXPECT_EQ(sub.calls.size(), 1u);
}

} // namespace
