// Identity items, "Run Mode" and "Control Status" on a scripted control line.

#include "tests/server/dde/controltopicfixture.h"

#include "platform/afx/msgboxstyle.h"

namespace {

using namespace topictest;

// Replies are built as a result byte, the text and a NUL, and played back as the control's answers
// to what DDE messages set off. For a request, the message is posted and handled, Frame() takes
// the one frame sent, link.Reply() answers it, and then the data is taken; an accepted poke is
// acknowledged before its frame is answered. As the line never moves by itself, Quiet() and an
// empty TakeSent() show that a request is waiting, was shared or sent nothing. The last fixture
// sets a message limit too small for any request, so starting one brings up a modal box.
Bytes Str(std::uint8_t result, const std::string& s)
{
    Bytes b{result};
    b.insert(b.end(), s.begin(), s.end());
    b.push_back(0);
    return b;
}

class ControlItems : public ControlTopicTest {
protected:
    explicit ControlItems(int address = -1, bool connect = true) : ControlTopicTest(address, connect) {}
    void SetUp() override
    {
        // The base creates the server first; Open() needs it to make the topic and to answer the
        // client's initiate.
        ControlTopicTest::SetUp();
        Open();
    }
};

class MultidropItems : public ControlItems {
protected:
    MultidropItems() : ControlItems(3) {}
};

class UnconnectedItems : public ControlItems {
protected:
    // Without the connection the server and topic are still made, so the conversation opens and
    // only the line is missing.
    UnconnectedItems() : ControlItems(-1, false) {}
};

struct NameRecorder : ReadFnReturnBase<QBString> {
    void Invoke(std::uint32_t, std::uint8_t, QBString&) override { ++calls; }
    int calls = 0;
};

TEST_F(MultidropItems, ControlIdIsTheNameTheControlHoldsWithNoFrame)
{
    // This direct read puts the name in the control before any DDE request. The request then gets
    // "PUMP" with the address 3 added, and the empty TakeSent() shows it came from the held name.
    NameRecorder read;
    control.ReadControlID(&read);
    link.Reply(Frame(), Str(0, "PUMP"));
    Request("control id");
    EXPECT_EQ(TakeText(), "PUMP[3]");
    EXPECT_TRUE(link.TakeSent().empty());
}

TEST_F(ControlItems, IdentityReadsAskTheControlAndShareOneOutstandingRead)
{
    struct Row {
        const char* item;
        std::uint8_t code;
    };
    const Row rows[] = {{"Protocol ID", 0x50},
                        {"System ID", 0x51},
                        {"Application ID", 0x54},
                        {"Product ID", 0x57},
                        {"Configuration ID", 0x55}};
    for (const Row& r : rows) {
        // A second conversation on the same topic, so that two clients wait for the same item at
        // once.
        HWND second = client.Initiate("OrmixQuorbus", "plant.net(A)");
        ASSERT_TRUE(second);
        Request(r.item);
        Request(r.item, CF_TEXT, second);
        // Neither client may be answered before the line replies; the single frame taken next
        // serves both.
        ASSERT_TRUE(Quiet());
        auto f = Frame();
        EXPECT_EQ(f.data, Bytes{r.code}) << r.item;
        link.Reply(f, Str(0, std::string("v-") + r.item));
        EXPECT_EQ(TakeText(), std::string("v-") + r.item);
        EXPECT_EQ(TakeText(), std::string("v-") + r.item) << "both requests answered by one read";
        EXPECT_TRUE(link.TakeSent().empty());
        client.Post(second, WM_DDE_TERMINATE, 0);
        // Waiting for the answering terminate keeps it out of the inbox that the next row checks.
        MSG m;
        EXPECT_TRUE(client.WaitFor(WM_DDE_TERMINATE, &m));
    }
}

TEST_F(ControlItems, ReadsNobodyWouldAnswerAreRefused)
{
    // A reply without a value, and a read skipped for another caller's.
    Request("System ID");
    link.Reply(Frame(), {});
    EXPECT_FALSE(TakeAck());
    Request("Run Mode");
    link.Reply(Frame(), {});
    EXPECT_FALSE(TakeAck());

    NameRecorder other;
    // Another caller's read is now out, so the property skips the one for DDE. The refusal is
    // taken before the line replies, and the other caller still gets its value once.
    control.GetApplicationID().Read(&link.Conn(), &other, false);
    Request("Application ID");
    EXPECT_FALSE(TakeAck());
    link.Reply(Frame(), Str(0, "APP"));
    EXPECT_EQ(other.calls, 1);
    Request("Product ID", kDdeDescriptorFormat);
    EXPECT_EQ(TakeData().bytes, std::string("\x01\x50\0", 3)) << "the conversation went on";
}

TEST_F(ControlItems, IdentifierPokesWriteTheFirstLineUpTo99Characters)
{
    struct Row {
        const char* item;
        std::string text;
        std::uint8_t code;
        std::string written;
    };
    const std::string longText(150, 'x');
    // The written bytes are the code, the text and a NUL: 150 characters are cut to 99, making 101
    // bytes. A line ends at CR or LF, and an empty text still sends the code and the NUL.
    const Row rows[] = {
        {"Configuration ID", longText, 0x56, std::string(99, 'x')},
        {"Configuration ID", "first\r\nsecond", 0x56, "first"},
        {"Control ID", "PUMP2\nX", 0x53, "PUMP2"},
        {"Control ID", "", 0x53, ""},
    };
    for (const Row& r : rows) {
        Poke(r.item, r.text);
        // The positive acknowledgement comes while the write is still unanswered, so it means
        // accepted, not written.
        EXPECT_TRUE(TakeAck()) << r.item;
        auto f = Frame();
        Bytes expected{r.code};
        expected.insert(expected.end(), r.written.begin(), r.written.end());
        expected.push_back(0);
        EXPECT_EQ(f.data, expected) << r.item;
        link.Reply(f, {0});
    }
    for (const char* item : {"Protocol ID", "Run Mode", "Control Status", "Product ID"}) {
        Poke(item, "X");
        EXPECT_FALSE(TakeAck()) << item;
    }
    Poke("Configuration ID", "A", CF_TEXT + 1);
    EXPECT_FALSE(TakeAck()) << "not text";
    EXPECT_TRUE(link.TakeSent().empty());
}

TEST_F(ControlItems, AnIdentifierPokeWhileItsWriteIsOutIsRefused)
{
    Poke("Configuration ID", "A");
    EXPECT_TRUE(TakeAck());
    Poke("Configuration ID", "B");
    EXPECT_FALSE(TakeAck()) << "would have been dropped by the property";
    // Only the first poke's frame exists; the refused one left nothing queued behind it.
    link.Reply(Frame(), {0});
    EXPECT_TRUE(link.TakeSent().empty());
}

TEST_F(ControlItems, IdentifierWriteResults)
{
    struct Row {
        std::uint8_t result;
        const char* text;
    };
    // The poke was already acknowledged, so a failed write can reach the user only through a box.
    // Results 1 and 0xFE have a text, while 7 shows none.
    const Row rows[] = {{1, "Control identifier already defined."},
                        {0xFE, "Security lockout enabled.  Disable security before proceeding."},
                        {7, nullptr}};
    for (const Row& r : rows) {
        std::size_t boxes = screen.History().size();
        Poke("Control ID", "P");
        EXPECT_TRUE(TakeAck());
        link.Reply(Frame(), {r.result});
        if (r.text) {
            ASSERT_EQ(screen.History().size(), boxes + 1);
            EXPECT_EQ(LastBoxText(), r.text);
            // "Control ID" is 10 characters long, so this compares just the end of the caption.
            EXPECT_EQ(LastBoxCaption().substr(LastBoxCaption().size() - 10), "Control ID");
        } else {
            EXPECT_EQ(screen.History().size(), boxes);
        }
        CloseBoxes();
    }
}

TEST_F(ControlItems, ConfigurationWriteSuccessResendsTheHeldTextToAdviseLinks)
{
    Advise("Configuration ID");
    EXPECT_TRUE(TakeAck());
    // The advise itself starts a read, and its reply gives the held text that the later write does
    // not replace.
    link.Reply(Frame(), Str(0, "CFG1"));
    EXPECT_EQ(TakeText(), "CFG1");
    Poke("Configuration ID", "CFG2");
    EXPECT_TRUE(TakeAck());
    link.Reply(Frame(), {0});
    EXPECT_EQ(TakeText(), "CFG1") << "the next read brings the new identifier";
}

TEST_F(ControlItems, ARequestMadeWhileAnIdentifierWriteIsOutGetsTheWrittenIdentifier)
{
    Poke("Configuration ID", "CFG2");
    EXPECT_TRUE(TakeAck());
    // Three steps in order: the write is out, the read queues behind it, and the write's success
    // byte lets the read go. The second Frame() is that read, so the client sees CFG2 and not an
    // older text.
    Request("Configuration ID");
    EXPECT_TRUE(Quiet()) << "its read waits behind the write";
    link.Reply(Frame(), {0});
    EXPECT_TRUE(Quiet()) << "the write's completion does not answer the request with the old text";
    link.Reply(Frame(), Str(0, "CFG2"));
    EXPECT_EQ(TakeText(), "CFG2");
}

TEST_F(ControlItems, RunModeKeepsItsTextForOtherStatusBytes)
{
    struct Row {
        Bytes reply;
        const char* text;
    };
    // Row order matters, as each reply is a result byte and a status byte, and the text carries
    // over. Status 1 gives "1" and 0 gives "0"; 2 leaves the earlier "1" and 9 leaves the earlier
    // "0". In {4, 0} the failed result keeps "1" although the status byte is 0.
    const Row rows[] = {{{0, 1}, "1"}, {{0, 2}, "1"}, {{4, 0}, "1"}, {{0, 0}, "0"}, {{0, 9}, "0"}, {{0, 1}, "1"}};
    for (const Row& r : rows) {
        Request("Run Mode");
        auto f = Frame();
        EXPECT_EQ(f.data, Bytes{0x12});
        link.Reply(f, r.reply);
        EXPECT_EQ(TakeText(), r.text);
    }
}

TEST_F(ControlItems, ControlStatusSharesOnePing)
{
    struct Row {
        Bytes reply;
        const char* text;
    };
    // Only a zero result counts as "1". An empty reply gives "0" here, where a Run Mode request
    // would be refused.
    const Row rows[] = {{{0}, "1"}, {{3}, "0"}, {{}, "0"}};
    for (const Row& r : rows) {
        HWND second = client.Initiate("OrmixQuorbus", "plant.net(A)");
        Request("Control Status");
        Request("control status", CF_TEXT, second);
        ASSERT_TRUE(Quiet());
        auto f = Frame();
        EXPECT_EQ(f.data, Bytes{0x00});
        link.Reply(f, r.reply);
        EXPECT_EQ(TakeText(), r.text);
        EXPECT_EQ(TakeText(), r.text);
        EXPECT_TRUE(link.TakeSent().empty()) << "one ping for both";
        client.Post(second, WM_DDE_TERMINATE, 0);
        MSG m;
        EXPECT_TRUE(client.WaitFor(WM_DDE_TERMINATE, &m));
    }
}

TEST_F(UnconnectedItems, NotConnected)
{
    // With no connection the status is known at once, so "0" comes back with no reply from the
    // line.
    Request("Control Status");
    EXPECT_EQ(TakeText(), "0");
    Request("CONTROL STATUS");
    EXPECT_EQ(TakeText(), "0");
    for (const char* item : {"Protocol ID", "Configuration ID", "Control ID", "Run Mode"}) {
        Request(item);
        EXPECT_FALSE(TakeAck()) << item;
    }
    Advise("Protocol ID");
    EXPECT_FALSE(TakeAck());
    Advise("Run Mode");
    EXPECT_TRUE(TakeAck()) << "its read is queued on the connection";
    EXPECT_TRUE(control.GetRunStatus().IsBusy());
    Post(WM_DDE_UNADVISE, MAKELPARAM(CF_TEXT, GlobalAddAtom("Run Mode")));
    EXPECT_TRUE(TakeAck());
}

} // namespace

namespace {

using namespace topictest;

class NestedLoops : public ControlTopicTest {
protected:
    void SetUp() override
    {
        ControlTopicTest::SetUp();
        Open();
    }
    // Every request is now longer than the control takes.
    void Shrink() { link.Conn().SetMaxMessage(0); }
    // 256 leaves room for the requests these tests send.
    void Restore() { link.Conn().SetMaxMessage(256); }
};

TEST_F(NestedLoops, AConversationEndedInsideTheErrorBoxKeepsNoWaitingRequest)
{
    Shrink();
    // Runs inside the server's handling of the request. The terminate is pumped first, so the
    // conversation is gone when the box returns, and the limit is restored before IDRETRY so that
    // the retried read can start.
    screen.onModal = [&](const afx::ModalMsgBox&) {
        client.Post(conv, WM_DDE_TERMINATE, 0);
        Pump(); // the box's own loop handles the client's terminate
        Restore();
        return IDRETRY;
    };
    Request("System ID");
    MSG m;
    EXPECT_TRUE(client.WaitFor(WM_DDE_TERMINATE, &m));
    // Cleared so that TearDown does not terminate the conversation a second time.
    conv = 0;
    auto f = Frame(); // the read the retry started
    link.Reply(f, {0, 'S', 0});
    EXPECT_TRUE(client.NothingFor(0, 50)) << "nothing for the ended conversation";
    EXPECT_EQ(server.GetConversationCount(), 0);
}

TEST_F(NestedLoops, StartFailuresWithoutRetryAreRefusedAndTheConversationGoesOn)
{
    Shrink();
    int boxes = 0;
    screen.onModal = [&](const afx::ModalMsgBox& box) {
        ++boxes;
        EXPECT_EQ(box.layout.text, "Message size exceeds receiver's capacity.");
        return IDCANCEL;
    };
    for (const char* item : {"Control Status", "Protocol ID"}) {
        Request(item);
        EXPECT_FALSE(TakeAck()) << item << ": no ping or read would answer it";
    }
    Advise("Run Mode");
    EXPECT_FALSE(TakeAck());
    // One box for each failed start: the two requests and the advise.
    EXPECT_EQ(boxes, 3);
    Restore();
    Request("Control Status");
    link.Reply(Frame(), {0});
    EXPECT_EQ(TakeText(), "1");
}

} // namespace
