/*
 * Drives ModifiableValue through a scripted link, from the range check on a write to the request
 * bytes, the reply and the call to the recorder. A write ends in one of three ways: it throws, it
 * is dropped because another is outstanding, or it goes out and its reply is recorded as a status
 * and a result. The tests read the sent frames with Next, answer with Reply and break the line
 * with FailAll, so the order of these calls must follow the order of the requests.
 */
#include <limits>

#include "server/link/core/netexception.h"
#include "tests/server/model/values/fixture.h"

namespace {

using Writes = ValuesTest;

// Tries one write of v on a fresh value, so no earlier write can be outstanding. False means the
// range check threw and left the value idle; true means the write became busy and its reply came
// back as status 1, result 0.
template <class T>
bool Accepts(ValuesTest& t, ScriptedLink& link, const T& minimum, const T& maximum, const T& v)
{
    auto value = std::make_unique<ModifiableValue<T>>(&link.Conn(), Text("W"), Handle(1), 2, minimum, maximum);
    FunctionRecorder done;
    try {
        value->Write(v, &done, false);
    } catch (const NetException& e) {
        EXPECT_EQ(e.GetMessageId(), kWriteOutOfRange);
        EXPECT_FALSE(value->IsWriteBusy());
        return false;
    }
    EXPECT_TRUE(value->IsWriteBusy());
    // Answers the write before returning, so that no request is left for the next call or for the
    // Pending check at the end of the range test.
    link.Reply(B({0}));
    EXPECT_EQ(done.calls, (std::vector<FunctionRecorder::Call>{{1, 0}}));
    (void)t;
    return true;
}

TEST_F(Writes, RangeCheckUsesEachTypesOwnOrder)
{
    EXPECT_TRUE(Accepts(*this, link, Make<QBInt>(0), Make<QBInt>(5), Make<QBInt>(5)));
    EXPECT_FALSE(Accepts(*this, link, Make<QBInt>(0), Make<QBInt>(5), Make<QBInt>(6)));
    EXPECT_FALSE(Accepts(*this, link, Make<QBInt>(0), Make<QBInt>(5), Make<QBInt>(-1)));
    // In signed order 0x80000000 would be negative and fall below the minimum of 0, so acceptance
    // shows an unsigned comparison.
    EXPECT_TRUE(Accepts(*this, link, Make<QBUnsignedInt>(0u), Make<QBUnsignedInt>(0xFFFFFFFFu),
                        Make<QBUnsignedInt>(0x80000000u)));
    EXPECT_TRUE(Accepts(*this, link, Make<QBShort>(-10), Make<QBShort>(10), Make<QBShort>(-10)));
    EXPECT_FALSE(Accepts(*this, link, Make<QBShort>(-10), Make<QBShort>(10), Make<QBShort>(-11)));
    EXPECT_FALSE(
        Accepts(*this, link, Make<QBUnsignedShort>(0), Make<QBUnsignedShort>(100), Make<QBUnsignedShort>(0xFFFF)));
    // As signed bytes the minimum 0x20 would be 32 and 0xE0 would be -32, which would refuse this
    // value.
    EXPECT_TRUE(Accepts(*this, link, Make<QBChar>(0x20), Make<QBChar>(0xF0), Make<QBChar>(0xE0)));
    EXPECT_TRUE(Accepts(*this, link, Text("a"), Text("b"), Text("abc")));
    // Case counts: 'B' is 0x42 and sorts before 'a', 0x61, so it lies under the minimum.
    EXPECT_FALSE(Accepts(*this, link, Text("a"), Text("b"), Text("B")));
    EXPECT_TRUE(Accepts(*this, link, Text("a"), Text("\xE9"), Text("\xC0"))); // unsigned bytes
    EXPECT_TRUE(Accepts(*this, link, Make<QBFloat>(-1.0f), Make<QBFloat>(1.0f), Make<QBFloat>(1.0f)));
    // Comparisons of NaN with either bound are false, so a check that only asks whether v is below
    // the minimum or above the maximum would let it through.
    EXPECT_FALSE(Accepts(*this, link, Make<QBFloat>(-1.0f), Make<QBFloat>(1.0f),
                         Make<QBFloat>(std::numeric_limits<float>::quiet_NaN())));
    EXPECT_FALSE(Accepts(*this, link, Make<QBDouble>(-1.0), Make<QBDouble>(1.0),
                         Make<QBDouble>(std::numeric_limits<double>::quiet_NaN())));
    EXPECT_FALSE(Accepts(*this, link, Make<QBFixed>(0), Make<QBFixed>(0x10000), Make<QBFixed>(-1)));
    EXPECT_TRUE(Accepts(*this, link, Make<QBTimer>(0u), Make<QBTimer>(14400u), Make<QBTimer>(14400u)));
    // -0.75 < -0.5: equal integer parts are decided by the fraction, unsigned.
    EXPECT_FALSE(Accepts(*this, link, QBLongFixed(-1, 0x80000000u), QBLongFixed(0, 0), QBLongFixed(-1, 0x40000000u)));
    // The fraction 0xFFFFFFFF puts the value just under 0, so it lies between -0.5 and 0.
    EXPECT_TRUE(Accepts(*this, link, QBLongFixed(-1, 0x80000000u), QBLongFixed(0, 0), QBLongFixed(-1, 0xFFFFFFFFu)));
    // The first word is compared unsigned and the maximum itself is allowed; the next line lowers
    // the maximum by one and the same value is refused.
    EXPECT_TRUE(Accepts(*this, link, QBBmTime(0, 0), QBBmTime(0x80000000u, 0), QBBmTime(0x80000000u, 0)));
    EXPECT_FALSE(Accepts(*this, link, QBBmTime(0, 0), QBBmTime(0x7FFFFFFFu, 0), QBBmTime(0x80000000u, 0)));
    // Booleans are never checked.
    EXPECT_TRUE(Accepts(*this, link, Make<QBBoolean>(0), Make<QBBoolean>(1), Make<QBBoolean>(0xFF)));
    EXPECT_EQ(link.Pending(), 0u);
}

// The frame is 0x25, the handle in four bytes with the high byte first, a type code and then the
// value. For example, handle 0x1234 gives 0, 0, 0x12, 0x34, and the int 258 gives 0, 0, 1, 2
// because 258 is 0x0102.
TEST_F(Writes, RequestCarriesHandleTypeCodeAndWireForm)
{
    struct Case {
        std::function<void(Connection*, FunctionReturnBase*)> write;
        Bytes request;
    } cases[] = {
        {[](Connection* c, FunctionReturnBase* f) {
             ModifiableValue<QBInt> v(c, Text("I"), Handle(0x1234), 2, Make<QBInt>(0), Make<QBInt>(1000));
             v.Write(Make<QBInt>(258), f, false);
         },
         B({0x25, 0, 0, 0x12, 0x34, 0x04, 0, 0, 1, 2})},
        {[](Connection* c, FunctionReturnBase* f) {
             ModifiableValue<QBBoolean> v(c, Text("B"), Handle(7), 3, Make<QBBoolean>(0), Make<QBBoolean>(1));
             v.Write(Make<QBBoolean>(0xFF), f, false);
         },
         B({0x25, 0, 0, 0, 7, 0x01, 0xFF})},
        {[](Connection* c, FunctionReturnBase* f) {
             ModifiableValue<QBString> v(c, Text("S"), Handle(2), 2, Text(""), Text("zzz"));
             // Text goes out as its bytes and a closing NUL, with no length in front.
             v.Write(Text("ab"), f, false);
         },
         B({0x25, 0, 0, 0, 2, 0x50, 'a', 'b', 0})},
        {[](Connection* c, FunctionReturnBase* f) {
             ModifiableValue<QBFloat> v(c, Text("F"), Handle(3), 2, Make<QBFloat>(0.0f), Make<QBFloat>(2.0f));
             v.Write(Make<QBFloat>(1.0f), f, false);
         },
         B({0x25, 0, 0, 0, 3, 0x20, 0x3F, 0x80, 0, 0})},
        {[](Connection* c, FunctionReturnBase* f) {
             ModifiableValue<QBLongFixed> v(c, Text("L"), Handle(4), 2, QBLongFixed(-5, 0), QBLongFixed(5, 0));
             // The signed integer part comes first and the fraction second, four bytes each: -1 is
             // FF FF FF FF and the fraction follows as C0 00 00 00.
             v.Write(QBLongFixed(-1, 0xC0000000u), f, false);
         },
         B({0x25, 0, 0, 0, 4, 0x31, 0xFF, 0xFF, 0xFF, 0xFF, 0xC0, 0, 0, 0})},
        {[](Connection* c, FunctionReturnBase* f) {
             ModifiableValue<QBBmTime> v(c, Text("T"), Handle(5), 2, QBBmTime(0, 0), QBBmTime(10, 0));
             v.Write(QBBmTime(1, 2), f, false);
         },
         B({0x25, 0, 0, 0, 5, 0x40, 0, 0, 0, 1, 0, 0, 0, 2})},
    };
    for (const Case& c : cases) {
        FunctionRecorder done;
        c.write(Conn(), &done);
        // The value is gone: its write was withdrawn, but the frame had already been sent.
        EXPECT_EQ(link.Next(), c.request);
        // The reply belongs to a value that no longer exists, so the recorder must stay empty.
        link.Reply(B({0}));
        EXPECT_TRUE(done.calls.empty());
    }
}

// A second write during an outstanding one is dropped without an exception, a request or a call to
// its recorder. The range check comes before that busy test, so 9 against a maximum of 5 still
// throws.
TEST_F(Writes, OutstandingWriteSwallowsTheNextButStillChecksRange)
{
    auto value = Modifiable<QBInt>(1, Make<QBInt>(0), Make<QBInt>(5));
    FunctionRecorder first, second;
    value->Write(Make<QBInt>(1), &first, false);
    value->Write(Make<QBInt>(2), &second, false);
    EXPECT_THROW(value->Write(Make<QBInt>(9), &second, false), NetException);
    EXPECT_EQ(link.Pending(), 1u);
    // The reply byte becomes the result, here 2, while status 1 says that a reply with a result
    // arrived.
    link.Reply(B({2}));
    EXPECT_EQ(first.calls, (std::vector<FunctionRecorder::Call>{{1, 2}}));
    EXPECT_TRUE(second.calls.empty());
}

// The recorder starts a new write from inside its own call. That works only if the busy state is
// cleared before the call; otherwise the new write would be dropped as a second one.
TEST_F(Writes, CallerIsToldAfterBusyIsClearedAndMayWriteAgain)
{
    auto value = Modifiable<QBInt>(1, Make<QBInt>(0), Make<QBInt>(5));
    FunctionRecorder done;
    // Starts as true so that the check below also fails if the recorder is never called.
    bool busyWhenTold = true;
    done.onCall = [&] {
        busyWhenTold = value->IsWriteBusy();
        // Only the first call writes again; without this test the second reply would start a third
        // write.
        if (done.calls.size() == 1)
            value->Write(Make<QBInt>(4), &done, false);
    };
    value->Write(Make<QBInt>(3), &done, false);
    link.Reply(B({0}));
    EXPECT_FALSE(busyWhenTold);
    EXPECT_EQ(link.Next(), B({0x25, 0, 0, 0, 1, 4, 0, 0, 0, 4}));
    // A reply without a result byte is recorded as status 0, result 0.
    link.Reply(B({}));
    EXPECT_EQ(done.calls, (std::vector<FunctionRecorder::Call>{{1, 0}, {0, 0}}));
    value->Write(Make<QBInt>(4), &done, false);
    // A broken line gives status 2, which keeps it apart from an empty reply.
    link.FailAll();
    EXPECT_EQ(done.calls.back().status, 2u);
}

TEST_F(Writes, RefusedSubmitLeavesWriteIdle)
{
    // The write of "zz" needs 1 + 4 + 1 + 3 = 9 bytes, counting code, handle, type code and text
    // with its NUL, so a limit of 8 refuses it.
    Conn()->SetMaxMessage(8);
    auto value = Modifiable<QBString>(1, Text(""), Text("zzzz"));
    FunctionRecorder done;
    EXPECT_THROW(value->Write(Text("zz"), &done, false), NetException);
    EXPECT_FALSE(value->IsWriteBusy());
    value->Write(Text(""), &done, false); // 7 bytes fit
    EXPECT_TRUE(value->IsWriteBusy());
    link.Reply(B({0}));
    EXPECT_EQ(done.calls.size(), 1u);
}

TEST_F(Writes, ModifiableValueReadsLikeAReadableOne)
{
    auto value = Modifiable<QBShort>(0x10, Make<QBShort>(-3), Make<QBShort>(3), 3);
    EXPECT_EQ(value->GetAccess(), 3);
    EXPECT_EQ(value->GetMinimum().m_value, -3);
    EXPECT_EQ(value->GetMaximum().m_value, 3);
    ReadRecorder<QBShort> sub;
    value->StartRead(&sub, false);
    // A read sends 0x23 and the handle only; the type code belongs to writes.
    EXPECT_EQ(link.Next(), B({0x23, 0, 0, 0, 0x10}));
    // After the result byte 0, FF FD is the short -3 with its high byte first.
    link.Reply(B({0, 0xFF, 0xFD}));
    ASSERT_EQ(sub.calls.size(), 1u);
    EXPECT_EQ(sub.calls[0].value.m_value, -3);
}

} // namespace
