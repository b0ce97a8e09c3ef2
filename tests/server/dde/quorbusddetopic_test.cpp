// Control topics in one process: value items, identity and status items, execute commands and
// result items, driven by a raw DDE client over a real conversation, with a scripted control line.

#include "tests/server/dde/controltopicfixture.h"

#include "server/dde/itemlocale.h"
#include "server/dde/quorbusddevalueitem.h"
#include "server/link/core/netexception.h"

#include <sstream>

namespace {

using namespace topictest;

// Builds the reply to an int read, a zero result byte and then the value with its high byte first,
// so 42 becomes 0, 0, 0, 0, 42. The fixtures below add their values to the control before Open,
// because the topic's items are made from them. A test then acts as the DDE client with Request,
// Advise or Poke and as the control with Frame and Reply. A request that needs the line stays
// unanswered until its reply is given, so the order of these calls is part of what is tested. One
// test leaves out the conversation and renders items directly.
Bytes IntBytes(std::int32_t v)
{
    auto u = static_cast<std::uint32_t>(v);
    return {0, static_cast<std::uint8_t>(u >> 24), static_cast<std::uint8_t>(u >> 16),
            static_cast<std::uint8_t>(u >> 8), static_cast<std::uint8_t>(u)};
}

// Offers a modifiable int limited to 0 through 100, a read-only int and an address, so that
// limits, write access and an unsupported type can be checked on one topic.
class ValueItems : public ControlTopicTest {
protected:
    void SetUp() override
    {
        ControlTopicTest::SetUp();
        speed = AddModifiable<QBInt>("Speed", 1, Make<QBInt>(0), Make<QBInt>(100));
        level = AddReadable<QBInt>("Level", 2);
        AddReadable<QBAddress>("Origin", 3);
        Open();
    }
    // Answers the read that is on the line with `v`.
    void ReplyRead(std::int32_t v) { link.Reply(Frame(), IntBytes(v)); }

    ModifiableValue<QBInt>* speed = nullptr;
    ReadableValue<QBInt>* level = nullptr;
};

TEST_F(ValueItems, ATextRequestReadsOnceAndASecondReadsAgain)
{
    // Without an advise no value is held for later requests: the second round needs a new read and
    // brings 43, not the earlier 42.
    for (int round = 0; round < 2; ++round) {
        Request("Speed");
        ASSERT_TRUE(Quiet());
        ReplyRead(42 + round);
        EXPECT_EQ(TakeText(), std::to_string(42 + round));
    }
    EXPECT_TRUE(link.TakeSent().empty());
}

TEST_F(ValueItems, WithAnAdviseRequestsAreAnsweredFromTheHeldValueAndUnchangedPollsSendNothing)
{
    // The advise starts polling, and a new read goes out after each reply. That is why every
    // ReplyRead below finds a frame to answer although no request was made.
    Advise("Speed");
    EXPECT_TRUE(TakeAck());
    ReplyRead(7);
    EXPECT_EQ(TakeText(), "7");
    Request("speed");
    EXPECT_EQ(TakeText(), "7") << "served from the held value";
    ReplyRead(7);
    EXPECT_TRUE(Quiet()) << "an unchanged poll sends nothing";
    ReplyRead(8);
    EXPECT_EQ(TakeText(), "8");

    // Writes the value that is already held, so the update expected later can come only from the
    // write and not from a changed number.
    Poke("Speed", "8");
    EXPECT_TRUE(TakeAck());
    ReplyRead(8); // the poll that was on the line before the write
    EXPECT_TRUE(Quiet());
    // The write had to wait for the poll ahead of it, so it can be taken from the line only after
    // that poll is answered.
    auto write = Frame();
    EXPECT_EQ(write.data[0], 0x25);
    link.Reply(write, {0});
    ReplyRead(8);
    EXPECT_EQ(TakeText(), "8") << "the first poll after a write sends even an unchanged value";
    ReplyRead(8);
    EXPECT_TRUE(Quiet());
    // Discards the poll that is still out, since polling goes on for as long as the advise lasts.
    link.TakeSent();
}

TEST_F(ValueItems, DescriptorsAndItemsOfTheTopic)
{
    struct Row {
        const char* item;
        std::string bytes;
    };
    // The strings contain NULs, so each needs its explicit length. The literal for Speed is split
    // because "\x04" directly followed by "0" would be read as one longer hex escape, and "\0"
    // followed by "100" as an octal one. Its 8 bytes are two leading bytes, "0" with its NUL and
    // "100" with its NUL.
    const Row rows[] = {
        {"Speed", std::string("\x02\x04"
                              "0\0"
                              "100\0",
                              8)},
        {"Level", std::string("\x01\x04\0", 3)},
        {"Control ID", std::string("\x01\x50\0", 3)},
        {"Control Status", std::string("\x01\x50\0", 3)},
        {"Run Mode", std::string("\x01\x01\0", 3)},
        {"Reset.Result", std::string("\x01\x02\0", 3)},
        {"WriteProgramMemory.Result", std::string("\x01\x02\0", 3)},
    };
    for (const Row& r : rows) {
        // No reply is scripted here: a descriptor is answered without reading the value from the
        // control.
        Request(r.item, kDdeDescriptorFormat);
        EXPECT_EQ(TakeData().bytes, r.bytes + std::string("", 0)) << r.item;
    }
    EXPECT_EQ(topic->FindItem("Origin"), nullptr) << "addresses have no item";
    EXPECT_EQ(topic->GetValueItemCount(), 2u);
    // Renders the item straight into a stream, which shows the list's contents without a
    // conversation.
    std::ostringstream mutables;
    topic->FindItem("MutableItemList")->Render(CF_TEXT, mutables);
    EXPECT_NE(mutables.str().find("Configuration ID"), std::string::npos);
    EXPECT_NE(mutables.str().find("Speed"), std::string::npos);
    EXPECT_EQ(mutables.str().find("Level"), std::string::npos);
}

TEST_F(ValueItems, PokeRules)
{
    struct Row {
        const char* name;
        std::function<void(ValueItems&)> before;
        const char* item;
        std::string text;
        short format;
        bool ack;
        std::size_t frames; // writes on the line
        const char* box;    // message shown, or null
    };
    // Text that cannot be read as an int, such as 99999999999 against a largest value of
    // 2147483647, is refused silently. A readable number outside the limits, 101 against 100, also
    // shows a box. In the busy row the one frame belongs to the first poke of 3; the refused 4
    // sends none.
    const Row rows[] = {
        {"not text", nullptr, "Speed", "5", 1 + CF_TEXT, false, 0, nullptr},
        {"read-only", nullptr, "Level", "5", CF_TEXT, false, 0, nullptr},
        {"unreadable", nullptr, "Speed", "abc", CF_TEXT, false, 0, nullptr},
        {"NaN", nullptr, "Speed", "nan", CF_TEXT, false, 0, nullptr},
        {"beyond 32 bits", nullptr, "Speed", "99999999999", CF_TEXT, false, 0, nullptr},
        {"out of range", nullptr, "Speed", "101", CF_TEXT, false, 0,
         "Invalid write on a value; new value outside of valid range."},
        {"good", nullptr, "Speed", "55", CF_TEXT, true, 1, nullptr},
        {"rest left unread", nullptr, "Speed", "12abc", CF_TEXT, true, 1, nullptr},
        {"write busy",
         [](ValueItems& t) {
             // Leaves this write unanswered on purpose, so that the row's own poke meets a busy
             // value.
             t.Poke("Speed", "3");
             EXPECT_TRUE(t.TakeAck());
         },
         "Speed", "4", CF_TEXT, false, 1, nullptr},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        std::size_t boxes = screen.History().size();
        if (r.before) {
            r.before(*this);
        }
        Poke(r.item, r.text, r.format);
        EXPECT_EQ(TakeAck(), r.ack);
        auto frames = link.TakeSent();
        EXPECT_EQ(frames.size(), r.frames);
        // Each write must be answered before the next row, or Speed would still be busy and refuse
        // a good poke.
        for (auto& f : frames) {
            EXPECT_EQ(f.data[0], 0x25);
            link.Reply(f, {0});
        }
        if (r.box) {
            ASSERT_EQ(screen.History().size(), boxes + 1);
            EXPECT_EQ(LastBoxText(), r.box);
            EXPECT_NE(LastBoxCaption().find("Speed"), std::string::npos);
        } else {
            EXPECT_EQ(screen.History().size(), boxes);
        }
        CloseBoxes();
    }
    // The table counts frames but does not look at the number written. The value goes out high
    // byte first, so 12 is found in the last byte.
    Poke("Speed", "12abc");
    TakeAck();
    auto write = Frame();
    EXPECT_EQ(write.data.back(), 12) << "12abc writes 12";
    link.Reply(write, {0});
}

TEST_F(ValueItems, ARefusedPokeResendsOnlyAValueReceivedFromTheControl)
{
    Advise("Speed");
    EXPECT_TRUE(TakeAck());
    // 200 is above the limit of 100, so the poke is refused while the first poll is still
    // unanswered.
    Poke("Speed", "200");
    EXPECT_FALSE(TakeAck());
    EXPECT_TRUE(Quiet()) << "nothing was received yet: the initial contents are not sent";
    ReplyRead(9);
    EXPECT_EQ(TakeText(), "9");
    Poke("Speed", "200");
    EXPECT_FALSE(TakeAck());
    EXPECT_EQ(TakeText(), "9") << "the held value goes out again";
    link.TakeSent();
}

TEST_F(ValueItems, WriteResultsShowTheirMessagesNamingTheItem)
{
    struct Row {
        std::uint8_t result;
        const char* text;
    };
    // Zero is success and shows nothing. 1 and 0x7F have no message of their own and share the
    // general one.
    const Row rows[] = {
        {0, nullptr},
        {2, "Change to value out of range."},
        {3, "Change to value too large."},
        {4, "Value can only be changed when the control is shutdown."},
        {0xFF, "Control does not support function \"write value\"."},
        {0xFE, "Security lockout enabled.  Disable security before proceeding."},
        {1, "Unexpected result to \"write value\" request."},
        {0x7F, "Unexpected result to \"write value\" request."},
    };
    for (const Row& r : rows) {
        std::size_t boxes = screen.History().size();
        Poke("Speed", "5");
        // The poke is acknowledged before the control has answered, so a write the control refuses
        // still gets a positive acknowledgement and is reported by a box.
        EXPECT_TRUE(TakeAck());
        link.Reply(Frame(), {r.result});
        if (r.text) {
            // The cast makes a failure print the result as a number; a std::uint8_t would be
            // streamed as a character.
            ASSERT_EQ(screen.History().size(), boxes + 1) << int(r.result);
            EXPECT_EQ(LastBoxText(), r.text);
            EXPECT_NE(LastBoxCaption().find("Speed"), std::string::npos);
        } else {
            EXPECT_EQ(screen.History().size(), boxes);
        }
        CloseBoxes();
    }
}

TEST_F(ValueItems, ReadsWithoutAGoodReplyAreRefusedAndTheConversationGoesOn)
{
    // The last reply has a good result byte but just one of the four bytes an int needs, so a zero
    // result alone must not be taken as a value.
    const std::function<void(ScriptedLink&, const ScriptedLink::Frame&)> replies[] = {
        [](ScriptedLink& l, const ScriptedLink::Frame& f) { l.Reply(f, {5}); }, // non-zero result
        [](ScriptedLink& l, const ScriptedLink::Frame& f) { l.Reply(f, {}); },  // nothing
        [](ScriptedLink& l, const ScriptedLink::Frame& f) {
            l.Reply(f, {0, 1});
        }, // short
    };
    int i = 0;
    for (auto& reply : replies) {
        SCOPED_TRACE(i++);
        Request("Level");
        auto f = Frame();
        reply(link, f);
        EXPECT_FALSE(TakeAck()) << "the waiting request is answered";
        // A descriptor needs nothing from the line, so an answer here shows that the failed read
        // no longer holds up the conversation.
        Request("Reset.Result", kDdeDescriptorFormat);
        EXPECT_EQ(TakeData().bytes.size(), 3u) << "and the conversation is free again";
    }
}

TEST(QuorbusDdeValueItemTexts, EachTypeInTheClassicAndACommaLocale)
{
    std::locale german = MakeDdeItemLocale("de_DE.UTF-8");
    // The German locale may not be installed on the machine. The decimal point shows whether it
    // took effect, and the comma column is checked only then.
    bool haveGerman = std::use_facet<std::numpunct<char>>(german).decimal_point() == ',';
    struct Row {
        std::function<DdeItem*(Value*&)> make;
        std::string classic;
        std::string comma;
    };
    ScriptedLink link;
    CServerMsgBox box;
    // Returns a factory for an item of v's type. The factory keeps its own copy of v but refers to
    // link and box, so those two must outlive the table. It hands the value back through its
    // parameter, and the caller owns both value and item.
    auto readable = [&](auto v) {
        using T = decltype(v);
        return [&link, v, &box](Value*& value) -> DdeItem* {
            auto* r = new ReadableValue<T>(&link.Conn(), Text("X"), Handle(1), 1);
            value = r;
            auto* item = new QuorbusDdeValueItem<T>(&box, r);
            // The captured v is const inside the lambda, so the item is given a modifiable copy.
            T copy = v;
            item->OnValueRead(1, 0, copy);
            return item;
        };
    };
    // The fixed-point rows both mean 1.5: 98304 / 65536, and 1 plus 0x80000000 / 2^32. The timer
    // counts quarter seconds: 14400 is one hour, 240 one minute and 2 half a second, giving
    // 1:01:00.50. The ints carry no thousands separators in either locale, and a QBChar of 0 is
    // still one character, a NUL.
    const Row rows[] = {
        {readable(Make<QBFloat>(1.5f)), "1.5000000e+000", "1,5000000e+000"},
        {readable(Make<QBInt>(-1234567)), "-1234567", "-1234567"},
        {readable(Make<QBChar>(0)), std::string("\0", 1), std::string("\0", 1)},
        {readable(Make<QBChar>('A')), "A", "A"},
        {readable(Text("ab c")), "ab c", "ab c"},
        {readable(Make<QBBoolean>(1)), "1", "1"},
        {readable(Make<QBShort>(-3)), "-3", "-3"},
        {readable(Make<QBUnsignedShort>(40000)), "40000", "40000"},
        {readable(Make<QBUnsignedInt>(3000000000u)), "3000000000", "3000000000"},
        {readable(Make<QBDouble>(1.5)), "1.500000000000000e+000", "1,500000000000000e+000"},
        {readable(Make<QBFixed>(98304)), "1.5000000000000000", "1,5000000000000000"},
        {readable(QBLongFixed(1, 0x80000000u)), "1.5000000000000000", "1,5000000000000000"},
        {readable(Make<QBTimer>(14400 + 240 + 2)), "1:01:00.50", "1:01:00,50"},
    };
    for (const Row& r : rows) {
        Value* value = nullptr;
        // The factory sets value as a side effect, so this line has to come before the one that
        // takes ownership of it.
        std::unique_ptr<DdeItem> item(r.make(value));
        std::unique_ptr<Value> owned(value);
        std::ostringstream c;
        c.imbue(MakeDdeItemLocale("C"));
        ASSERT_TRUE(item->Render(CF_TEXT, c));
        // The rendered text includes its closing NUL. Adding a plain "\0" literal would append
        // nothing, hence the explicit length of 1.
        EXPECT_EQ(c.str(), r.classic + std::string("\0", 1));
        if (haveGerman) {
            std::ostringstream g;
            g.imbue(german);
            item->Render(CF_TEXT, g);
            EXPECT_EQ(g.str(), r.comma + std::string("\0", 1));
        }
        // The item was built on the value, so it goes first; left to scope exit, owned would be
        // destroyed before item.
        item.reset();
    }
}

// A value named like a fixed item keeps the name; the fixed item is not offered.
class HidingValue : public ControlTopicTest {
protected:
    void SetUp() override
    {
        ControlTopicTest::SetUp();
        // The lower-case name also checks that a clash with the fixed "Control Status" is found
        // regardless of case.
        AddReadable<QBInt>("control status", 1);
        Open();
    }
};

TEST_F(HidingValue, AValueNamedControlStatusHidesTheFixedItem)
{
    Request("Control Status");
    link.Reply(Frame(), IntBytes(3));
    EXPECT_EQ(TakeText(), "3");
    Request("Control Status", kDdeDescriptorFormat);
    // The second byte is 4, as for the other int values, where the fixed status item has 0x50, so
    // the descriptor too comes from the value.
    EXPECT_EQ(TakeData().bytes, std::string("\x01\x04\0", 3));
    topic->Populate(&control, &box);
    EXPECT_EQ(topic->GetValueItemCount(), 1u) << "populating again changes nothing";
}

} // namespace

namespace {

using namespace topictest;

// Has the same Speed value as the connected tests, but the link is never connected, so the
// refusals come from the missing link and not from the item.
class UnconnectedValues : public ControlTopicTest {
protected:
    UnconnectedValues() : ControlTopicTest(-1, false) {}
    void SetUp() override
    {
        ControlTopicTest::SetUp();
        AddModifiable<QBInt>("Speed", 1, Make<QBInt>(0), Make<QBInt>(100));
        Open();
    }
};

TEST_F(UnconnectedValues, RequestsAdvisesAndPokesAreRefused)
{
    Request("Speed");
    EXPECT_FALSE(TakeAck());
    Advise("Speed");
    EXPECT_FALSE(TakeAck());
    Poke("Speed", "5");
    EXPECT_FALSE(TakeAck());
    Request("Speed", kDdeDescriptorFormat);
    EXPECT_EQ(TakeData().bytes, std::string("\x02\x04"
                                            "0\0"
                                            "100\0",
                                            8))
        << "the descriptor needs no link";
    // All three refusals are silent; the negative acknowledgement is the client's only notice.
    EXPECT_TRUE(screen.History().empty());
}

} // namespace

namespace {

using namespace topictest;

// Adds no values and leaves Open to the test, which is about topics and conversations and not
// about value items.
class ControlServerTopics : public ControlTopicTest {};

TEST_F(ControlServerTopics, GetOrCreateFindsByNameAndDeletingEndsTheConversations)
{
    Open();
    // A different control under the same topic name: the lookup goes by name, ignoring case, so
    // the existing topic comes back and this control is not used for it.
    QBControl other{&link.Conn()};
    EXPECT_EQ(server.GetOrCreateTopic("PLANT.NET(a)", &other, &box), topic) << "found, not made";
    EXPECT_EQ(server.GetTopics().size(), 1u);
    HWND second = client.Initiate("OrmixQuorbus", "plant.net(A)");
    ASSERT_TRUE(second);
    EXPECT_EQ(server.GetConversationCount(), 2);
    server.DeleteTopic(topic);
    topic = nullptr;
    MSG m;
    // Deleting the topic ends both of its conversations, so two terminate messages are awaited,
    // one for each.
    EXPECT_TRUE(client.WaitFor(WM_DDE_TERMINATE, &m));
    EXPECT_TRUE(client.WaitFor(WM_DDE_TERMINATE, &m));
    conv = 0;
    EXPECT_EQ(server.GetConversationCount(), 0);
    EXPECT_TRUE(server.GetTopics().empty());
    // Neither call may do anything: null is accepted, and the system topic must still be found
    // afterwards.
    server.DeleteTopic(nullptr);
    server.DeleteTopic(&server.GetSystemTopic());
    EXPECT_EQ(server.FindTopic("System"), &server.GetSystemTopic()) << "the system topic is not the server's to delete";

    // Topics left at a server's end go with it (the sanitizer sees any leak), and so do their
    // conversations.
    {
        QuorbusDdeServer local;
        ASSERT_TRUE(local.Create("OtherService"));
        auto* left = static_cast<QuorbusDdeTopic*>(local.GetOrCreateTopic("left.net(B)", &other, &box));
        left->Populate(&other, &box);
        // The conversation is left open when the block ends, so the terminate message awaited
        // below can come only from the server's destruction.
        ASSERT_TRUE(client.Initiate("OtherService", "left.net(B)"));
    }
    EXPECT_TRUE(client.WaitFor(WM_DDE_TERMINATE, &m));
}

} // namespace

namespace {

using namespace topictest;

// Label's range runs from the empty text to "zzzz", so neither the empty text nor "ab" is refused
// for being out of range.
class PokeTexts : public ControlTopicTest {
protected:
    void SetUp() override
    {
        ControlTopicTest::SetUp();
        AddModifiable<QBString>("Label", 1, Text(""), Text("zzzz"));
        AddModifiable<QBInt>("Speed", 2, Make<QBInt>(0), Make<QBInt>(100));
        Open();
    }
};

TEST_F(PokeTexts, EmptyTextsAndTextsWithoutTheirNul)
{
    struct Row {
        const char* item;
        std::string bytes; // the poke's data exactly
        bool ack;
        Bytes tail; // the end of the write request
    };
    // The tail holds just the bytes that depend on the poked text: for 42 the leading 0x04 and the
    // int as 0, 0, 0, 42. Blanks alone are no number either, so they are refused like the empty
    // text.
    const Row rows[] = {
        {"Label", std::string("\0", 1), true, {0x50, 0}}, // a string takes the empty text
        {"Label", "ab", true, {0x50, 'a', 'b', 0}},       // no NUL: read to the block's end
        {"Speed", "42", true, {0x04, 0, 0, 0, 42}},
        {"Speed", std::string("\0", 1), false, {}}, // a number does not
        {"Speed", std::string(" \t", 2), false, {}},
    };
    for (const Row& r : rows) {
        PokeBytes(r.item, r.bytes);
        EXPECT_EQ(TakeAck(), r.ack) << r.item << " " << r.bytes;
        auto sent = link.TakeSent();
        if (!r.ack) {
            EXPECT_TRUE(sent.empty());
            continue;
        }
        ASSERT_EQ(sent.size(), 1u);
        // Guards the next line, where stepping back by the tail's length would leave the buffer if
        // the frame were shorter.
        ASSERT_GE(sent[0].data.size(), r.tail.size());
        EXPECT_EQ(Bytes(sent[0].data.end() - static_cast<std::ptrdiff_t>(r.tail.size()), sent[0].data.end()), r.tail);
        // Completes the write, since the next row may poke the same item and would be refused
        // while it is busy.
        link.Reply(sent[0], {0});
    }
}

} // namespace

namespace {

using namespace topictest;

class SilentControl : public ControlTopicTest {
protected:
    void SetUp() override
    {
        ControlTopicTest::SetUp();
        AddReadable<QBInt>("Level", 1);
        Open();
    }
};

TEST_F(SilentControl, AGarbledReplyThenSilenceEndsTheWaitingRequestsNegatively)
{
    Request("Level");
    // Comes from a second conversation, so that two clients wait at once: one on the read that is
    // on the line, the other on a read queued behind it.
    Request("System ID", CF_TEXT, client.Initiate("OrmixQuorbus", "plant.net(A)"));
    auto f = Frame();
    link.ReplyGarbled(f, {0, 0, 0, 0, 1});
    // Each tick lets one full time-out pass, and TakeSent removes any frame sent again meanwhile.
    // TakeSent stands first in the condition so that it runs on every pass. At least three
    // time-outs go by, then the loop stops once nothing more is sent, or after 20.
    for (int i = 0; i < 20 && (!link.TakeSent().empty() || i < 3); ++i) {
        link.Tick(static_cast<std::uint16_t>(link.Conn().GetTimeOut()));
    }
    link.Conn().Abort(); // what the main frame does with a connection out of retries
    EXPECT_FALSE(TakeAck(true)) << "the value's request";
    EXPECT_FALSE(TakeAck(true)) << "the identity request queued behind it";
}

} // namespace
