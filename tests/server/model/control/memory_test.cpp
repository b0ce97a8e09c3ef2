/*
 * Checks the write path of ProgramMemory against a scripted connection: the bytes of the request,
 * what the caller is told, and when the object counts as busy. A case starts a write, takes the
 * sent frame from the link, then answers it, lets it run out or destroys the writer. The
 * recorder's pairs hold the status first and the control's result byte second. Status 1 means the
 * control answered, 2 that the request was given up, and 0 that the write was not taken or the
 * reply was empty. The last case has the link answer during the send, so the whole write ends
 * before Write returns.
 */
#include "server/link/core/netexception.h"
#include "server/model/control/programmemory.h"
#include "tests/support/recorders.h"
#include "tests/support/scriptedlink.h"
#include "tests/support/casename.h"

#include <gtest/gtest.h>

#include <ostream>

#include <memory>

namespace {

using testsupport::FunctionRecorder;
using testsupport::Result;
using testsupport::ScriptedLink;

using Bytes = std::vector<std::uint8_t>;

class ProgramMemoryTest : public ::testing::Test {
protected:
    ScriptedLink link;
    // Declared after the link, so it is built on an existing connection and destroyed before that
    // connection goes.
    ProgramMemory memory{&link.Conn()};
    FunctionRecorder caller;
};

TEST_F(ProgramMemoryTest, WritesAddressCountAndBytes)
{
    const Bytes block{0x01, 0x02, 0x03};
    memory.Write(0x00012000, block, &caller, false);
    auto request = link.TakeOne();
    // The address goes high byte first, so 0x00012000 becomes 00 01 20 00, and the two count bytes
    // 00 03 follow in the same order. With the command byte that makes the 7 bytes in front of the
    // data.
    EXPECT_EQ(request.data, (Bytes{0x47, 0x00, 0x01, 0x20, 0x00, 0x00, 0x03, 0x01, 0x02, 0x03}));
    EXPECT_TRUE(memory.IsBusy());
    link.Reply(request, {0x04});
    EXPECT_EQ(caller.calls, (std::vector<Result>{{1, 4}}));
    EXPECT_FALSE(memory.IsBusy());
}

TEST_F(ProgramMemoryTest, LargestBlockFitsTheMessageAndOneMoreIsRefused)
{
    // 256 bytes of message: 7 of header and address, 249 of data.
    const Bytes fits(249, 0x5A);
    const Bytes tooLong(250, 0x5A);
    try {
        memory.Write(0, tooLong, &caller, false);
        FAIL() << "no exception";
    } catch (const NetException& e) {
        EXPECT_EQ(e.GetMessageId(), 37015u);
    }
    // The refusal has to come before the object marks itself busy or sends anything. Otherwise the
    // write of 249 bytes below would be turned away as a second one.
    EXPECT_FALSE(memory.IsBusy());
    EXPECT_TRUE(caller.calls.empty());
    EXPECT_TRUE(link.TakeSent().empty());

    memory.Write(0, fits, &caller, false);
    auto request = link.TakeOne();
    EXPECT_EQ(request.data.size(), 256u);
    link.Reply(request, {0x00});
    EXPECT_EQ(caller.calls, (std::vector<Result>{{1, 0}}));
}

TEST_F(ProgramMemoryTest, WriteWhileBusyIsAnsweredAtOnceAndTheFirstKeepsItsReply)
{
    FunctionRecorder second;
    memory.Write(0x100, Bytes{0xAA}, &caller, false);
    memory.Write(0x200, Bytes{0xBB}, &second, false);
    // The busy answer is given inside the second Write, before the line has carried any reply, and
    // it must not replace the first caller as the one waiting.
    EXPECT_EQ(second.calls, (std::vector<Result>{{0, 0}}));
    auto request = link.TakeOne();
    EXPECT_EQ(request.data[4], 0x00); // address 0x100
    link.Reply(request, {0x00});
    EXPECT_EQ(caller.calls, (std::vector<Result>{{1, 0}}));
    EXPECT_EQ(second.calls.size(), 1u);
}

// One way a write can end; reply is ignored when replied is false.
struct ReplyCase {
    const char* name;
    bool replied;
    Bytes reply;
    Result expected;
};

// Cases print as their names in test listings.
void PrintTo(const ReplyCase& c, std::ostream* os) { *os << c.name; }

class ProgramMemoryReplyTest : public ProgramMemoryTest, public ::testing::WithParamInterface<ReplyCase> {};

TEST_P(ProgramMemoryReplyTest, ReportsStatusAndResult)
{
    memory.Write(0, Bytes{0x01}, &caller, false);
    auto request = link.TakeOne();
    if (GetParam().replied) {
        link.Reply(request, GetParam().reply);
    } else {
        // Nothing is answered here: time passes twice and the connection is then given up. That
        // has to end the write with status 2 instead of leaving the memory busy for good.
        link.Tick(1500);
        link.Tick(1500);
        link.Conn().Abort();
    }
    EXPECT_EQ(caller.calls, (std::vector<Result>{GetParam().expected}));
    EXPECT_FALSE(memory.IsBusy());
}

// Only the first reply byte becomes the result, so 09 01 is reported as {1, 9}. An empty reply has
// no result byte and gives status 0, although the link did carry an answer.
INSTANTIATE_TEST_SUITE_P(Replies, ProgramMemoryReplyTest,
                         ::testing::Values(ReplyCase{"Success", true, {0x00}, {1, 0}},
                                           ReplyCase{"Refused", true, {0x09, 0x01}, {1, 9}},
                                           ReplyCase{"Empty", true, {}, {0, 0}},
                                           ReplyCase{"NoReply", false, {}, {2, 0}}),
                         testsupport::CaseName());

TEST(ProgramMemory, DestroyedWhileWritingIsNeverCalledBack)
{
    ScriptedLink link;
    FunctionRecorder caller;
    auto memory = std::make_unique<ProgramMemory>(&link.Conn());
    memory->Write(0, Bytes{0x01}, &caller, false);
    auto request = link.TakeOne();
    // The request is already out when its writer goes, while the connection lives on and still
    // receives the reply. That late reply must end without reaching the caller.
    memory.reset();
    link.Reply(request, {0x00});
    EXPECT_TRUE(caller.calls.empty());
}

} // namespace

namespace {

// A line whose control answers within the write: the reply is handled inside Submit.
class AnsweringAtOnce : public ScriptedLink {
public:
    void Pump() override
    {
        // The base class puts the frames out first; taking them then empties the sent list, so
        // each frame is answered once.
        ScriptedLink::Pump();
        if (answering)
            for (const Frame& f : TakeSent())
                Reply(f, {0x00});
    }
    // Stays false until the link is connected, so the frames of the connect itself are not
    // swallowed and answered here.
    bool answering = false;
};

TEST(ProgramMemory, ReplyHandledWithinTheWriteFindsItsExchange)
{
    AnsweringAtOnce link;
    link.ConnectNow();
    link.answering = true;
    ProgramMemory memory(&link.Conn());
    FunctionRecorder caller;
    memory.Write(0x10, Bytes{1, 2}, &caller, false);
    // Nothing runs between Write and this check, so the result can only have come from within the
    // send. Write must therefore have its exchange in place before it submits the request.
    EXPECT_EQ(caller.calls, (std::vector<Result>{{1, 0}}));
    EXPECT_FALSE(memory.IsBusy());
    // And the memory takes the next write.
    memory.Write(0x20, Bytes{3}, &caller, false);
    EXPECT_EQ(caller.calls.size(), 2u);
}

} // namespace
