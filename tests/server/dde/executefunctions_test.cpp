// Execute commands on a control topic: parsing, link tests, the requests on the line, result items,
// the temporary link settings of "SaveValues", and boxes whose nested loop deletes the topic.

#include "tests/server/dde/controltopicfixture.h"

#include "platform/afx/msgboxstyle.h"

namespace {

using namespace topictest;

// Sends execute commands over a real DDE conversation and compares up to three outcomes: the
// acknowledgement, the frame on the scripted link and the message box. Execute posts the command
// and TakeAck fetches the answer; Frame or TakeSent then takes what reached the link, and Reply
// plays the control. A command stays pending until its frame is answered, and several tests use
// that gap to slip in a second command or a result request. SetUp has to run the base class before
// Open starts the conversation.
class Executes : public ControlTopicTest {
protected:
    explicit Executes(bool connect = true) : ControlTopicTest(-1, connect) {}
    void SetUp() override
    {
        ControlTopicTest::SetUp();
        Open();
    }
};

// The link is never connected here, which separates commands that are refused at once from one
// that is accepted and waits for a connection.
class UnconnectedExecutes : public Executes {
protected:
    UnconnectedExecutes() : Executes(false) {}
};

TEST_F(Executes, CommandTexts)
{
    struct Row {
        const char* text;
        bool ack;
        Bytes frame; // empty: nothing on the line
        const char* box;
    };
    // Numbers go out high byte first: 1024 becomes 0, 0, 4, 0 and 2047 becomes 0, 0, 7, 0xFF.
    // WriteProgramMemory puts a two-byte count between address and data, so 4096 with three bytes
    // gives 0, 0, 0x10, 0, then 0, 3, then 1, 2, 3. 4294967296 is 2 to the 32nd, one more than 32
    // bits can hold. Bad parameters of a known command raise a box, while an unknown name is
    // refused without one.
    const Row rows[] = {
        {"Reset", true, {0x10}, nullptr},
        {"reset(1)", true, {0x10}, nullptr},
        {"RESET(", true, {0x10}, nullptr},
        {"Reset(1;2;3)", true, {0x10}, nullptr},
        {"Shutdown", true, {0x11}, nullptr},
        {"EndProgrammingMode", true, {0x45}, nullptr},
        {"BeginProgrammingMode(1024;2047)", true, {0x44, 0, 0, 4, 0, 0, 0, 7, 0xFF}, nullptr},
        {"BeginProgrammingMode(1024,2047,1)", true, {0x44, 0, 0, 4, 0, 0, 0, 7, 0xFF}, nullptr},
        {"BeginProgrammingMode(1024)", false, {}, "Wrong Command Parameter."},
        {"BeginProgrammingMode(1024;4294967296)", false, {}, "Wrong Command Parameter."},
        {"WriteProgramMemory(4096;1 2 3)", true, {0x47, 0, 0, 0x10, 0, 0, 3, 1, 2, 3}, nullptr},
        {"WriteProgramMemory(4096;1 2 3 )", false, {}, "Wrong Command Parameter."},
        {"WriteProgramMemory(4096)", false, {}, "Wrong Command Parameter."},
        {"Foo", false, {}, nullptr},
        {" Reset", false, {}, nullptr},
        {"ResetResetResetResetResetReset(1)", false, {}, nullptr},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.text);
        // The history grows across the rows, so each row compares against the count taken just
        // before its command.
        std::size_t boxes = screen.History().size();
        Execute(r.text);
        EXPECT_EQ(TakeAck(), r.ack);
        auto sent = link.TakeSent();
        if (r.frame.empty()) {
            EXPECT_TRUE(sent.empty());
        } else {
            ASSERT_EQ(sent.size(), 1u);
            EXPECT_EQ(sent[0].data, r.frame);
            link.Reply(sent[0], {9}); // refused by the control: no reconnect follows
        }
        if (r.box) {
            ASSERT_EQ(screen.History().size(), boxes + 1);
            const auto& shown = screen.History().back();
            EXPECT_EQ(shown.layout.text, r.box);
            // The caption names the command without its parameters: "BeginProgrammingMode(1024)"
            // gives "BeginProgrammingMode".
            std::string name = std::string(r.text).substr(0, std::string(r.text).find('('));
            EXPECT_EQ(shown.layout.caption, "Error in DDE command: " + name);
            EXPECT_EQ(shown.layout.icon, afx::MsgBoxIconOf(MB_ICONSTOP));
        } else {
            EXPECT_EQ(screen.History().size(), boxes);
        }
        CloseBoxes();
    }
}

TEST_F(Executes, APriorityFlagJumpsTheQueue)
{
    auto* level = AddReadable<QBInt>("L", 1);
    struct Sub : ReadFnReturnBase<QBInt> {
        void Invoke(std::uint32_t, std::uint8_t, QBInt&) override {}
    } sub;
    // This read occupies the line, so the two requests after it must queue and their order becomes
    // visible.
    level->StartRead(&sub, false);
    auto inFlight = Frame();
    struct Sub2 : ReadFnReturnBase<QBString> {
        void Invoke(std::uint32_t, std::uint8_t, QBString&) override {}
    } sub2;
    control.GetSystemID().Read(&link.Conn(), &sub2, false); // queued behind, normal priority
    Execute("Shutdown(1)");
    EXPECT_TRUE(TakeAck());
    // A zero result byte and the int 1. The answer frees the line, and the Shutdown issued last
    // goes out ahead of the identity read.
    link.Reply(inFlight, {0, 0, 0, 0, 1});
    auto next = Frame();
    EXPECT_EQ(next.data, Bytes{0x11});
    link.Reply(next, {0});
    // Answers the identity read too, so that no request is left pending with a pointer to the
    // local sub2 when the test returns.
    link.Reply(Frame(), {0, 'S', 0});
}

TEST_F(Executes, ResultItemsCarryTheReplysResultByte)
{
    Execute("Shutdown");
    EXPECT_TRUE(TakeAck());
    Request("Shutdown.Result");
    ASSERT_TRUE(Quiet()) << "waits for the reply";
    link.Reply(Frame(), {0});
    EXPECT_EQ(TakeText(), "0");
    Execute("Shutdown");
    EXPECT_TRUE(TakeAck());
    // This time the reply comes before the request, so the item answers from the result byte it
    // kept, as an unsigned decimal: 0xFF gives 255.
    link.Reply(Frame(), {0xFF});
    Request("shutdown.result");
    EXPECT_EQ(TakeText(), "255");
}

TEST_F(Executes, ASecondShutdownWhileTheFirstIsOutSendsNoSecondFrame)
{
    Advise("Shutdown.Result");
    EXPECT_TRUE(TakeAck());
    Execute("Shutdown");
    EXPECT_TRUE(TakeAck());
    Execute("Shutdown");
    EXPECT_TRUE(TakeAck());
    auto f = Frame();
    // One reply settles both commands; the second was acknowledged without a frame of its own.
    link.Reply(f, {0});
    EXPECT_EQ(TakeText(), "0");
    EXPECT_TRUE(link.TakeSent().empty());
}

TEST_F(Executes, TwoSaveValuesShareOneFrameAndRestoreTheLinkSettings)
{
    // These settings differ from the temporary 2000 and 255, so both the change and the restoring
    // can be seen.
    link.Conn().SetTimeOut(1500);
    link.Conn().SetRetries(1);
    Execute("SaveValues");
    EXPECT_TRUE(TakeAck());
    // The second command must not record the temporary settings as the ones to restore, or the
    // time-out would end at 2000 instead of 1500.
    Execute("SaveValues(1)");
    EXPECT_TRUE(TakeAck());
    EXPECT_EQ(link.Conn().GetTimeOut(), 2000u);
    EXPECT_EQ(link.Conn().GetRetries(), 255);
    auto f = Frame();
    EXPECT_EQ(f.data, Bytes{0x26});
    link.Reply(f, {0});
    EXPECT_TRUE(link.TakeSent().empty());
    EXPECT_EQ(link.Conn().GetTimeOut(), 1500u);
    EXPECT_EQ(link.Conn().GetRetries(), 1);
    Request("SaveValues.Result");
    EXPECT_EQ(TakeText(), "0");
}

TEST_F(Executes, ResultRequestsOfRefusedOrUnansweredCommandsAreRefused)
{
    // A second conversation is needed because the first will still be waiting on its result
    // request when Reset is sent.
    HWND other = client.Initiate("OrmixQuorbus", "plant.net(A)");
    ASSERT_TRUE(other);
    // Reset is refused silently while anything is pending.
    auto* level = AddReadable<QBInt>("L", 1);
    struct Sub : ReadFnReturnBase<QBInt> {
        void Invoke(std::uint32_t, std::uint8_t, QBInt&) override {}
    } sub;
    level->StartRead(&sub, false);
    Request("Reset.Result");
    ASSERT_TRUE(Quiet());
    Execute("Reset", other);
    EXPECT_FALSE(TakeAck(true)) << "the waiting result request";
    EXPECT_FALSE(TakeAck());
    EXPECT_TRUE(screen.History().empty());
    link.Reply(Frame(), {0, 0, 0, 0, 1});

    // A reply without a result byte.
    Execute("EndProgrammingMode");
    EXPECT_TRUE(TakeAck());
    Request("EndProgrammingMode.Result");
    ASSERT_TRUE(Quiet());
    // The execute was already acknowledged, but an empty reply holds no byte to show, so the
    // waiting result request gets a negative answer.
    link.Reply(Frame(), {});
    EXPECT_FALSE(TakeAck());
    client.Post(other, WM_DDE_TERMINATE, 0);
    MSG m;
    EXPECT_TRUE(client.WaitFor(WM_DDE_TERMINATE, &m));
}

TEST_F(Executes, WriteProgramMemoryWhileTheMemoryIsBusyIsRefused)
{
    Execute("WriteProgramMemory(0;1)");
    EXPECT_TRUE(TakeAck());
    Execute("WriteProgramMemory(1;2)");
    EXPECT_FALSE(TakeAck()) << "its answer would be lost";
    link.Reply(Frame(), {0});
    EXPECT_TRUE(link.TakeSent().empty());
    Request("WriteProgramMemory.Result");
    EXPECT_EQ(TakeText(), "0");
}

TEST_F(Executes, ABlockLongerThanTheLinksLargestMessageIsReportedWithRetry)
{
    std::string bytes;
    for (int i = 0; i < 300; ++i) {
        bytes += (i ? " " : "") + std::to_string(i);
    }
    int modals = 0;
    // Retry first, then Cancel: the block stays too long, so answering Retry each time would
    // repeat the failure without end.
    screen.onModal = [&](const afx::ModalMsgBox&) { return ++modals == 1 ? IDRETRY : IDCANCEL; };
    Execute("WriteProgramMemory(0;" + bytes + ")");
    EXPECT_FALSE(TakeAck());
    EXPECT_EQ(modals, 2) << "Retry tried again";
    EXPECT_EQ(screen.History().back().layout.text, "Message size exceeds receiver's capacity.");
    EXPECT_TRUE(link.TakeSent().empty());
    // A failed write has to release the memory, or the next write would be refused as busy.
    EXPECT_FALSE(control.GetProgramMemory().IsBusy());
}

TEST_F(Executes, ATopicDeletedInsideTheModalBoxIsNotTouchedAgain)
{
    // Retry leads back into the command and Cancel out of it, and on either path the topic is
    // already gone when the box returns.
    for (int button : {IDRETRY, IDCANCEL}) {
        if (!topic) {
            Open();
        }
        screen.onModal = [&](const afx::ModalMsgBox&) {
            server.DeleteTopic(topic);
            topic = nullptr;
            return button;
        };
        std::string bytes = "1";
        for (int i = 0; i < 299; ++i) {
            bytes += " 1";
        }
        Execute("WriteProgramMemory(0;" + bytes + ")");
        MSG m;
        EXPECT_TRUE(client.WaitFor(WM_DDE_TERMINATE, &m)) << "the topic's conversation ended";
        EXPECT_FALSE(TakeAck());
        conv = 0;
    }
}

TEST_F(UnconnectedExecutes, OnlyWriteProgramMemoryAndMalformedCommandsSkipTheLinkTest)
{
    struct Row {
        const char* text;
        bool ack;
        bool box;
    };
    // BeginProgrammingMode(1;2) is refused silently for want of a link, but
    // BeginProgrammingMode(1024) still shows its box, so the parameters are checked before the
    // link is.
    const Row rows[] = {{"Reset", false, false},
                        {"Shutdown", false, false},
                        {"SaveValues", false, false},
                        {"EndProgrammingMode", false, false},
                        {"BeginProgrammingMode(1;2)", false, false},
                        {"BeginProgrammingMode(1024)", false, true},
                        {"WriteProgramMemory(4096;1 2 3)", true, false}};
    for (const Row& r : rows) {
        std::size_t boxes = screen.History().size();
        Execute(r.text);
        EXPECT_EQ(TakeAck(), r.ack) << r.text;
        EXPECT_EQ(screen.History().size(), boxes + (r.box ? 1 : 0)) << r.text;
        CloseBoxes();
    }
    EXPECT_TRUE(control.GetProgramMemory().IsBusy()) << "the write waits on the connection";
    EXPECT_EQ(link.Conn().GetTimeOut(), Connection::DefaultTimeOut) << "SaveValues changed nothing";
}

} // namespace
