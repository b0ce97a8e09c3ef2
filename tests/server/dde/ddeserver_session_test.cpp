// The server's DDE service in a second process (dde_server_peer), driven by a raw DDE client
// through the session broker: what the client sees, byte for byte, and who frees what.

#include "platform/ddeml/ddeml.h"
#include "tests/support/childprocess.h"
#include "tests/platform/win/ddepeer/ddepeer.h"
#include "tests/server/dde/serverpeer/testcontrol.h"
#include "tests/support/sessionenvironment.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <strings.h>

using namespace win;
using namespace ddepeer;
using testsupport::ChildProcess;
using namespace ddetest;

namespace {

// Must be defined before g_env, which takes its address. The fixture reads it when it starts the
// server, after the environment has been set up.
std::string g_dir;

// Registering during static initialisation makes the environment start before the first test. The
// test framework owns the object and deletes it.
const auto* const g_env = ::testing::AddGlobalTestEnvironment(
    new testsupport::SessionEnvironment(QB_TEST_BROKER, &g_dir));

struct Ack {
    WORD status = 0xFFFF;
    // The item atom of the message that is acknowledged or, for an execute, the handle of the
    // command block. Only the first may be passed to GlobalDeleteAtom.
    UINT_PTR high = 0;
};

// What a data block holds, and its raw data bytes (between the header and the two spare bytes).
struct Data {
    Block block;
    ATOM atom = 0;
    std::size_t size = 0;
    std::string bytes;
    // 0 when the message was a notice without data, as a link with deferred updates gets.
    HGLOBAL handle = 0;
};

// Each call adds one reference. In the helpers below it travels with the posted message, and
// whoever ends up with the message's atom has to delete it.
ATOM atomOf(std::string_view name) { return GlobalAddAtom(name); }

// A request carries its format in the low word and the atom in the high word, with no packed
// memory. Unadvise has the same layout, so the tests use this for both.
LPARAM request(std::string_view item, UINT format = CF_TEXT)
{
    return MAKELPARAM(static_cast<WORD>(format), atomOf(item));
}

// The block goes to *block when the caller must free it after a refusal.
LPARAM advise(std::string_view item, bool deferUpd = false, HGLOBAL* block = nullptr, short format = CF_TEXT)
{
    // With deferUpd the link asks for notices only, and the data is left out. An accepted advise
    // block belongs to the server; a refused one stays with the client, which then needs the
    // handle.
    HGLOBAL b = MakeAdvise(true, deferUpd, format);
    if (block) {
        *block = b;
    }
    return PackDDElParam(WM_DDE_ADVISE, b, atomOf(item));
}

// The release flag tells the server to free the block once it has accepted the poke. If the poke
// is refused, or the flag is off, the client still owns the block and finds it through the last
// argument.
LPARAM poke(std::string_view item, std::string_view text, bool release = true, HGLOBAL* block = nullptr)
{
    HGLOBAL b = MakePoke(text, release);
    if (block) {
        *block = b;
    }
    return PackDDElParam(WM_DDE_POKE, b, atomOf(item));
}

// A raw client that leaves the broadcast initiates of other clients out of its inbox.
class Client : public RawPeer {
public:
    explicit Client(std::string_view name) : RawPeer(name)
    {
        // Returning true marks the message as handled and keeps it out of the inbox. Without this,
        // another client's broadcast would break the checks that the inbox is empty.
        onMessage = [](const MSG& m, LRESULT*) { return m.message == WM_DDE_INITIATE; };
    }
};

// Gives each test a server process of its own and one client window. The control window serves as
// a side channel: it changes items, reads the server's state and marks points in time, while the
// DDE messages under test go to the conversation windows. The baseline ties the tests together, as
// atoms and blocks are counted for the whole session and have to return to it.
class DdeService : public ::testing::Test {
protected:
    void SetUp() override
    {
        baseline = LiveCounts();
        std::string line;
        // Reading the line blocks until the server is up, so the window handles are valid before a
        // test uses them.
        ASSERT_TRUE(child.ReadLine(&line)) << "the server did not start";
        std::istringstream in(line);
        // The line holds a word and two numbers: "ready 5 9" would make 5 the control window and 9
        // the server window.
        std::string word;
        in >> word >> control >> serverWindow;
        ASSERT_EQ(word, "ready");
    }

    void TearDown() override
    {
        if (IsWindow(control)) {
            PostMessage(control, WM_CLOSE, 0, 0);
        }
        // The process has to be gone before the counts are compared, because what it releases on
        // its way out counts too.
        child.Wait();
        EXPECT_EQ(LiveCounts(), baseline) << "atoms or blocks left behind";
    }

    // Everything posted to the server before has been handled (and its answers posted).
    void Sync(RawPeer& via)
    {
        // The ping is posted, not sent: a sent message would overtake those still in the server's
        // queue. The pong in turn queues up behind the answers already posted to the same window,
        // so it has to go to the window whose inbox is examined next.
        PostMessage(control, kPing, via.hwnd(), 0);
        MSG m;
        // A fatal assertion in a helper only leaves the helper; the calling test goes on.
        ASSERT_TRUE(via.WaitFor(kPong, &m));
    }
    void Sync() { Sync(me); }

    void Set(int item, std::string_view text)
    {
        // An empty text is passed as the null atom and means that the item has no value, so
        // requests for it have to wait.
        ATOM a = text.empty() ? 0 : GlobalAddAtom(text);
        // Sending returns only after the server has handled the change, so the atom can be deleted
        // right afterwards. The data that the change causes is posted, and a test needs Sync to be
        // sure it has arrived.
        SendMessage(control, kSet, static_cast<WPARAM>(item), a);
        if (a) {
            GlobalDeleteAtom(a);
        }
    }
    LRESULT Ask(UINT msg, WPARAM w = 0) { return SendMessage(control, msg, w, 0); }
    std::string AskText(UINT msg)
    {
        // The server hands over an atom reference with its answer, and it must be deleted here or
        // the final count is off by one. No atom means an empty text.
        auto a = static_cast<ATOM>(Ask(msg));
        std::string s = a ? GlobalGetAtomName(a) : std::string();
        if (a) {
            GlobalDeleteAtom(a);
        }
        return s;
    }
    // The name only has to live as long as the call, which is synchronous.
    void NameCall(UINT msg, std::string_view name)
    {
        ATOM a = GlobalAddAtom(name);
        SendMessage(control, msg, 0, a);
        GlobalDeleteAtom(a);
    }

    // Takes the next acknowledgement; the atom stays the caller's (DeleteAtom / keep).
    Ack TakeAck(RawPeer& p)
    {
        MSG m;
        Ack a;
        EXPECT_TRUE(p.WaitFor(WM_DDE_ACK, &m)) << "no acknowledgement";
        UINT_PTR status = 0;
        UnpackDDElParam(WM_DDE_ACK, m.lParam, &status, &a.high);
        // This frees the packed parameter and not the atom or block in it, so the values have to
        // be unpacked first.
        FreeDDElParam(WM_DDE_ACK, m.lParam);
        a.status = static_cast<WORD>(status);
        return a;
    }
    // Takes the next acknowledgement of a message that carried an item atom, and deletes the atom.
    WORD AckStatus(RawPeer& p)
    {
        Ack a = TakeAck(p);
        // Not usable for an execute, whose acknowledgement carries a block handle in this place.
        if (a.high) {
            GlobalDeleteAtom(static_cast<ATOM>(a.high));
        }
        return a.status;
    }
    WORD AckStatus() { return AckStatus(me); }

    // Takes the next data message; with own, frees the block (when fRelease) and deletes the atom.
    Data TakeData(RawPeer& p, bool own = true)
    {
        MSG m;
        Data d;
        EXPECT_TRUE(p.WaitFor(WM_DDE_DATA, &m)) << "no data";
        UINT_PTR block = 0;
        UINT_PTR atom = 0;
        UnpackDDElParam(WM_DDE_DATA, m.lParam, &block, &atom);
        FreeDDElParam(WM_DDE_DATA, m.lParam);
        d.atom = static_cast<ATOM>(atom);
        d.handle = static_cast<HGLOBAL>(block);
        // A notice without data has no block but still brings an atom, which is dealt with below.
        if (block) {
            EXPECT_TRUE(ReadData(d.handle, &d.block));
            auto* bytes = static_cast<const char*>(GlobalLock(d.handle));
            d.size = GlobalSize(d.handle);
            // The check comes before the subtraction because the size is unsigned and would wrap
            // for a shorter block. A block of 11 bytes gives the 11 - 6 = 5 data bytes that start
            // at offset 4.
            if (bytes && d.size >= 6) {
                d.bytes.assign(bytes + 4, d.size - 6);
            }
            GlobalUnlock(d.handle);
        }
        // Without own, block and atom both pass to the caller. Tests choose that to count them, or
        // to send the atom back with an acknowledgement.
        if (own) {
            if (block && d.block.release) {
                EXPECT_EQ(GlobalFree(d.handle), 0u);
            }
            GlobalDeleteAtom(d.atom);
        }
        return d;
    }
    Data TakeData(bool own = true) { return TakeData(me, own); }
    // Acknowledges advise data positively or negatively, handing its atom back.
    void AckData(HWND conv, const Data& d, bool positive = true)
    {
        // The data must have been taken without own: its atom reference goes to the server here,
        // and deleting it as well would release it twice.
        me.Post(conv, WM_DDE_ACK, PackDDElParam(WM_DDE_ACK, positive ? DDE_FACK : 0, d.atom));
    }

    // Ends a conversation from the client's side. The server replies with a terminate of its own,
    // and waiting for it keeps that message out of later inbox checks.
    void Terminate(RawPeer& p, HWND conv)
    {
        p.Post(conv, WM_DDE_TERMINATE, 0);
        MSG m;
        EXPECT_TRUE(p.WaitFor(WM_DDE_TERMINATE, &m)) << "the server did not answer the terminate";
    }

    // For items that answer with data. A refused or waiting request ends in a failed expectation
    // when no data arrives.
    std::string Request(HWND conv, std::string_view item)
    {
        me.Post(conv, WM_DDE_REQUEST, request(item));
        return TakeData().block.text;
    }

    // Session-wide counts of atoms and blocks from before the conversations of the test.
    Counts baseline;
    // Started when the fixture is constructed, thus before SetUp waits for its ready line.
    ChildProcess child{QB_TEST_SERVER, {g_dir}};
    HWND control = 0;
    HWND serverWindow = 0;
    // Declared after the child and therefore destroyed before it. Its window still exists when
    // TearDown runs.
    Client me{"QbDdeTestClient"};
};

// ---------------------------------------------------------------------------------------------
// Initiate

TEST_F(DdeService, InitiateIsAnsweredWithTheServersOwnSpellings)
{
    RawPeer p("QbInitiator");
    std::vector<std::pair<std::string, std::string>> acks;
    HWND conv = 0;
    // The server answers an initiate while the broadcast is still being sent, so the
    // acknowledgement is caught in the handler. Its two atoms sit directly in the low and high
    // word, unlike later acknowledgements, which are packed.
    p.onMessage = [&](const MSG& m, LRESULT*) {
        if (m.message != WM_DDE_ACK) {
            return false;
        }
        auto app = static_cast<ATOM>(LOWORD(static_cast<std::uintptr_t>(m.lParam)));
        auto topic = static_cast<ATOM>(HIWORD(static_cast<std::uintptr_t>(m.lParam)));
        acks.emplace_back(GlobalGetAtomName(app), GlobalGetAtomName(topic));
        // Both atoms are the server's gift to the client, which has to delete them.
        GlobalDeleteAtom(app);
        GlobalDeleteAtom(topic);
        // The sender of the acknowledgement is the new conversation window, the target of the
        // client's further messages.
        conv = static_cast<HWND>(m.wParam);
        return true;
    };
    ATOM app = GlobalAddAtom("ormixquorbus");
    ATOM topic = GlobalAddAtom("SYSTEM");
    // The broadcast returns after the windows have handled it, which is why the client's own
    // references can be deleted at once and the collected answers are complete.
    SendMessage(HWND_BROADCAST, WM_DDE_INITIATE, p.hwnd(), MAKELPARAM(app, topic));
    GlobalDeleteAtom(app);
    GlobalDeleteAtom(topic);
    ASSERT_EQ(acks.size(), 1u);
    // Atoms keep their first spelling, and the client's were alive when the server made its own:
    // the names match without regard to case, and the server's references were new ones (deleted
    // above, the counts are back at the baseline).
    EXPECT_EQ(strcasecmp(acks[0].first.c_str(), "OrmixQuorbus"), 0);
    EXPECT_EQ(strcasecmp(acks[0].second.c_str(), "System"), 0);
    // The conversation is still open here, so it holds no atom or block merely by existing.
    EXPECT_EQ(LiveCounts(), baseline);
    EXPECT_EQ(GetWindowText(conv), "DDE Server");
    EXPECT_EQ(GetWindowText(serverWindow), "DDE Server");
    p.onMessage = nullptr;
    Terminate(p, conv);
}

TEST_F(DdeService, InitiatesForOtherServicesTopicsOrNullAtomsGetNoAnswer)
{
    struct Case {
        const char* what;
        const char* service; // null: the null atom
        const char* topic;
    };
    const Case cases[] = {
        {"another service", "OrmixQuorbusX", "System"},
        {"unknown topic", "OrmixQuorbus", "Nothing"},
        {"null service (any service)", nullptr, "System"},
        {"null topic (any topic)", "OrmixQuorbus", nullptr},
        {"a wildcard character is no wildcard", "OrmixQuorbus", "*"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        int answers = 0;
        RawPeer p("QbInitiator");
        p.onMessage = [&](const MSG& m, LRESULT*) {
            if (m.message == WM_DDE_ACK) {
                // The atoms are deleted even though no answer is expected, so that a wrong answer
                // fails only the count and not the leak check too.
                ++answers;
                GlobalDeleteAtom(LOWORD(static_cast<std::uintptr_t>(m.lParam)));
                GlobalDeleteAtom(HIWORD(static_cast<std::uintptr_t>(m.lParam)));
                return true;
            }
            return false;
        };
        // A null pointer in the row becomes atom 0, which in DDE asks for any service or any
        // topic. The server declines to answer such a request.
        ATOM app = c.service ? GlobalAddAtom(c.service) : 0;
        ATOM topic = c.topic ? GlobalAddAtom(c.topic) : 0;
        SendMessage(HWND_BROADCAST, WM_DDE_INITIATE, p.hwnd(), MAKELPARAM(app, topic));
        GlobalDeleteAtom(app);
        GlobalDeleteAtom(topic);
        EXPECT_EQ(answers, 0);
    }
    // No conversation may be left over either, since one could be created without being announced.
    EXPECT_EQ(Ask(kConvCount), 0);
}

TEST_F(DdeService, ConversationCountCountsEveryConversationIncludingTheAsker)
{
    HWND a = me.Initiate(kService, "System");
    Client other("QbOther");
    // Both names are written in another case, and the server must still find them.
    HWND b = other.Initiate("ORMIXQUORBUS", "system");
    ASSERT_TRUE(a && b);
    EXPECT_NE(a, b);
    Data d;
    me.Post(a, WM_DDE_REQUEST, request("Conversation Count"));
    d = TakeData();
    // The number is sent as text with its NUL, so the count 2 takes two bytes.
    EXPECT_EQ(d.bytes, std::string("2\0", 2));
    // An answer to a request is marked as a response and asks for no acknowledgement, in contrast
    // to the data of an advise link.
    EXPECT_TRUE(d.block.response);
    EXPECT_FALSE(d.block.ackReq);
    Terminate(other, b);
    // The asking conversation counts itself, so one remains after the other has ended.
    EXPECT_EQ(Request(a, "conversation count"), "1");
    Terminate(me, a);
}

TEST_F(DdeService, AnInitiateWhoseAcknowledgementCannotBeSentLeavesNothing)
{
    HWND gone = 0;
    {
        Client doomed("QbDoomed");
        // The handle is kept beyond the window's life, to serve as a sender that can no longer be
        // reached.
        gone = doomed.hwnd();
    }
    ATOM app = GlobalAddAtom(kService);
    ATOM topic = GlobalAddAtom(kTopic);
    // Posted straight to the server window, as a destroyed window cannot broadcast. The server
    // creates nothing lasting when its acknowledgement finds no receiver.
    PostMessage(serverWindow, WM_DDE_INITIATE, gone, MAKELPARAM(app, topic));
    // The posted message only names the atoms, so they have to stay alive until the server has
    // read them.
    Sync();
    GlobalDeleteAtom(app);
    GlobalDeleteAtom(topic);
    EXPECT_EQ(Ask(kConvCount), 0);
    EXPECT_EQ(LiveCounts(), baseline);
    // A client that has vanished is an ordinary case and not reported as an error.
    EXPECT_EQ(Ask(kErrors), 0);
}

// ---------------------------------------------------------------------------------------------
// Texts of the list and system items, byte for byte

TEST_F(DdeService, TopicsListsTheSystemTopicThenTheTopicsInRegistrationOrder)
{
    HWND sys = me.Initiate(kService, "System");
    ASSERT_TRUE(sys);
    // Removing the test topic leaves the system topic alone in the list.
    NameCall(kDeleteTopic, kTopic);
    me.Post(sys, WM_DDE_REQUEST, request("Topics"));
    Data d = TakeData();
    EXPECT_EQ(d.bytes, std::string("System\0", 7));
    // Seven data bytes, "System" and its NUL, plus the 4 header bytes and the 2 spare ones.
    EXPECT_EQ(d.size, 7u + 6u);
    NameCall(kAddTopic, "a");
    NameCall(kAddTopic, "b");
    me.Post(sys, WM_DDE_REQUEST, request("TOPICS"));
    // Names are separated by tabs, with no tab after the last: 6 + 1 + 1 + 1 + 1 characters and
    // the NUL make 11 bytes.
    EXPECT_EQ(TakeData().bytes, std::string("System\ta\tb\0", 11));
    Terminate(me, sys);
}

TEST_F(DdeService, SystemTopicListsItsTwoItems)
{
    HWND sys = me.Initiate(kService, "System");
    ASSERT_TRUE(sys);
    struct Case {
        const char* item;
        std::vector<std::string> expected; // any of these
    };
    // 6 characters, a tab, 18 characters and the NUL make 26 bytes.
    const std::string both1 = std::string("Topics\tConversation Count\0", 26);
    const std::string both2 = std::string("Conversation Count\tTopics\0", 26);
    // The order of the items is not part of the contract, so both are accepted. Neither item can
    // be modified, which leaves the mutable list empty: a single NUL, still sent as data and not
    // refused.
    const Case cases[] = {
        {"TopicItemList", {both1, both2}},
        {"topicitemlist", {both1, both2}},
        {"ReadOnlyItemList", {both1, both2}},
        {"MutableItemList", {std::string("\0", 1)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.item);
        me.Post(sys, WM_DDE_REQUEST, request(c.item));
        Data d = TakeData();
        EXPECT_NE(std::find(c.expected.begin(), c.expected.end(), d.bytes), c.expected.end()) << d.bytes;
    }
    Terminate(me, sys);
}

TEST_F(DdeService, ListItemsRefuseOtherFormatsAdvisesAndPokes)
{
    HWND sys = me.Initiate(kService, "System");
    HWND test = me.Initiate(kService, kTopic);
    ASSERT_TRUE(sys && test);
    // 0x200 is a format other than CF_TEXT, the one these items offer. The refusal is a negative
    // acknowledgement with status 0.
    me.Post(sys, WM_DDE_REQUEST, request("Topics", 0x200));
    EXPECT_EQ(AckStatus(), 0);
    for (const char* item : {"Topics", "Conversation Count", "TopicItemList"}) {
        SCOPED_TRACE(item);
        HGLOBAL block = 0;
        me.Post(sys, WM_DDE_ADVISE, advise(item, false, &block));
        EXPECT_EQ(AckStatus(), 0);
        EXPECT_EQ(GlobalFree(block), 0u) << "a refused advise leaves its block to the client";
    }
    HGLOBAL block = 0;
    me.Post(test, WM_DDE_ADVISE, advise("MutableItemList", false, &block));
    EXPECT_EQ(AckStatus(), 0);
    GlobalFree(block);
    // The release flag is set, but it only takes effect for an accepted poke.
    me.Post(sys, WM_DDE_POKE, poke("Topics", "x", true, &block));
    EXPECT_EQ(AckStatus(), 0);
    EXPECT_EQ(GlobalFree(block), 0u) << "a refused poke leaves its block to the client";
    HGLOBAL commands = MakeCommands("Ok");
    me.Post(sys, WM_DDE_EXECUTE, static_cast<LPARAM>(commands));
    // Taken with TakeAck because the high part is the command block here, which AckStatus would
    // treat as an atom.
    Ack e = TakeAck(me);
    EXPECT_EQ(e.status, 0) << "System refuses every command";
    EXPECT_EQ(e.high, commands);
    EXPECT_EQ(GlobalFree(commands), 0u);
    Terminate(me, sys);
    Terminate(me, test);
}

TEST_F(DdeService, TestTopicListsItsModifiableAndReadOnlyItems)
{
    HWND test = me.Initiate(kService, kTopic);
    ASSERT_TRUE(test);
    // Turns a list text into sorted names, so the comparison does not depend on the order: "Now",
    // a tab, "Item1" and the NUL give Item1, Now.
    auto split = [](std::string s) {
        std::vector<std::string> names;
        EXPECT_FALSE(s.empty());
        EXPECT_EQ(s.back(), '\0');
        s.pop_back();
        std::string cur;
        for (char c : s) {
            if (c == '\t') {
                names.push_back(cur);
                cur.clear();
            } else {
                cur += c;
            }
        }
        // No tab follows the last name, so it has to be added after the loop.
        names.push_back(cur);
        std::sort(names.begin(), names.end());
        return names;
    };
    // One name consists of 127 letters and another adds a "Y" to the same 127. They are different
    // items, and both have to be listed in full.
    const std::vector<std::string> mutableItems = [] {
        std::vector<std::string> v{"Now", "Item1", std::string(200, 'L'), std::string(127, 'A'),
                                   std::string(127, 'A') + "Y"};
        std::sort(v.begin(), v.end());
        return v;
    }();
    const std::vector<std::string> readOnlyItems{"Later", "Never", "Throw"};
    // The complete list is the union of the two partial ones, sorted again to match what split
    // returns.
    std::vector<std::string> all = mutableItems;
    all.insert(all.end(), readOnlyItems.begin(), readOnlyItems.end());
    std::sort(all.begin(), all.end());
    me.Post(test, WM_DDE_REQUEST, request("MutableItemList"));
    EXPECT_EQ(split(TakeData().bytes), mutableItems);
    me.Post(test, WM_DDE_REQUEST, request("readonlyitemlist"));
    EXPECT_EQ(split(TakeData().bytes), readOnlyItems);
    me.Post(test, WM_DDE_REQUEST, request("TopicItemList"));
    EXPECT_EQ(split(TakeData().bytes), all);
    Terminate(me, test);
}

// ---------------------------------------------------------------------------------------------
// Advise links: acknowledgement flow control

TEST_F(DdeService, AdviseFlowControlFollowsTheLinkStates)
{
    // Steps: "N:text" the item changes, "+" / "-" the client acknowledges the last data positively
    // or negatively ("+0": an acknowledgement while nothing is outstanding). After each step: the
    // text the client receives ("" nothing).
    struct Step {
        const char* action;
        const char* received;
    };
    struct Case {
        const char* row;
        std::vector<Step> steps;
    };
    // A link is idle, awaiting an acknowledgement, or awaiting with a change noted. In the fourth
    // row v1 goes out, v2 and v3 are only noted, the first "+" brings v3 and skips v2, the second
    // "+" finds no change and makes the link idle, and so v4 goes out at once. A negative
    // acknowledgement does not move the link: it still waits, and a later "+" brings the change.
    const Case cases[] = {
        {"idle, change: data with fAckReq", {{"N:v1", "v1"}}},
        {"awaiting, change: nothing", {{"N:v1", "v1"}, {"N:v2", ""}}},
        {"awaiting, positive ack: idle again", {{"N:v1", "v1"}, {"+", ""}, {"N:v2", "v2"}}},
        {"changed, positive ack: the newest data only",
         {{"N:v1", "v1"}, {"N:v2", ""}, {"N:v3", ""}, {"+", "v3"}, {"+", ""}, {"N:v4", "v4"}}},
        {"two changes while an ack is out: the first, then only the second",
         {{"N:v1", "v1"}, {"N:v2", ""}, {"+", "v2"}}},
        {"changed, change: nothing", {{"N:v1", "v1"}, {"N:v2", ""}, {"N:v3", ""}}},
        {"negative ack: unchanged", {{"N:v1", "v1"}, {"-", ""}, {"N:v2", ""}, {"+", "v2"}}},
        {"ack while idle: nothing", {{"+0", ""}, {"N:v1", "v1"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.row);
        // This also removes the value left by the case before, which would otherwise be sent as
        // soon as the link is made.
        Set(kLater, ""); // no value: the link starts idle, data to follow
        HWND conv = me.Initiate(kService, kTopic);
        ASSERT_TRUE(conv);
        me.Post(conv, WM_DDE_ADVISE, advise("Later"));
        EXPECT_EQ(AckStatus(), DDE_FACK);
        Sync();
        ASSERT_TRUE(me.Inbox().empty()) << "a link accepted with data to follow sends nothing yet";
        std::optional<Data> last;
        for (const Step& s : c.steps) {
            SCOPED_TRACE(s.action);
            std::string a = s.action;
            if (a.rfind("N:", 0) == 0) {
                // Cuts off the two characters "N:" and leaves the new text.
                Set(kLater, a.substr(2));
            } else if (a == "+0") {
                // The atom is a fresh reference, which the server has to delete although it has
                // nothing to match the acknowledgement with.
                me.Post(conv, WM_DDE_ACK, PackDDElParam(WM_DDE_ACK, DDE_FACK, atomOf("Later")));
            } else {
                // The last data's atom goes back; after a negative ack the client acks anew.
                ATOM atom = last ? last->atom : atomOf("Later");
                me.Post(conv, WM_DDE_ACK, PackDDElParam(WM_DDE_ACK, a == "+" ? DDE_FACK : 0, atom));
                // The atom has been given away. A second acknowledgement in a row therefore has to
                // make a new one.
                last.reset();
            }
            // After this the server's reaction is in the inbox, so an empty inbox means that
            // nothing was sent and not that it is still on its way.
            Sync();
            if (*s.received) {
                Data d = TakeData(me, false);
                EXPECT_EQ(d.block.text, s.received);
                EXPECT_TRUE(d.block.ackReq);
                EXPECT_FALSE(d.block.response);
                EXPECT_TRUE(d.block.release);
                // The data came with the release flag, which makes the client free the block. The
                // atom is kept for the next step.
                EXPECT_EQ(GlobalFree(d.handle), 0u);
                last = d; // its atom goes back with the acknowledgement
            } else {
                EXPECT_TRUE(me.Inbox().empty()) << "unexpected message " << std::hex << me.Inbox().front().message;
            }
        }
        // A case may end with data that was never acknowledged; its atom is then still the
        // client's.
        if (last) {
            GlobalDeleteAtom(last->atom);
        }
        Terminate(me, conv);
        // The inbox is shared by the cases, so a leftover message would be blamed on the next one.
        me.Inbox().clear();
    }
}

TEST_F(DdeService, WarmLinkGetsNoticesWithoutData)
{
    HWND conv = me.Initiate(kService, kTopic);
    // The second argument defers the updates: the server announces changes and the client may
    // request the data itself.
    me.Post(conv, WM_DDE_ADVISE, advise("Later", true));
    EXPECT_EQ(AckStatus(), DDE_FACK);
    Set(kLater, "a");
    Set(kLater, "b");
    // Two changes give two notices although the client has acknowledged nothing in between. The
    // one-at-a-time rule tested above does not hold back a link without data.
    for (int i = 0; i < 2; ++i) {
        Data d = TakeData();
        EXPECT_EQ(d.handle, 0u);
    }
    Terminate(me, conv);
}

TEST_F(DdeService, AnswersReuseTheRequestAtomAndAdviseDataCarriesANewOne)
{
    HWND conv = me.Initiate(kService, kTopic);
    ASSERT_TRUE(conv);
    Set(kNow, "abcd");
    // Taken before the request's atom is made, so that atom is the one extra reference expected
    // below.
    Counts before = LiveCounts();
    ATOM asked = GlobalAddAtom("Now");
    me.Post(conv, WM_DDE_REQUEST, MAKELPARAM(CF_TEXT, asked));
    Data d = TakeData(me, false);
    // Equal atoms alone would prove little, since adding the same name again gives the same
    // number. The count after it shows that no further reference was made.
    EXPECT_EQ(d.atom, asked);
    EXPECT_EQ(LiveCounts().atoms, before.atoms + 1) << "the client's atom came back, no new one";
    // Four characters: five data bytes and a block of 4 + 5 + 2.
    EXPECT_EQ(d.size, 11u);
    EXPECT_EQ(d.bytes, std::string("abcd\0", 5));
    GlobalFree(d.handle);
    GlobalDeleteAtom(d.atom);

    // "Now" has a value, so the link sends its first data at once, after the acknowledgement.
    me.Post(conv, WM_DDE_ADVISE, advise("Now"));
    EXPECT_EQ(AckStatus(), DDE_FACK) << "the acknowledgement comes before the data";
    Sync();
    ASSERT_FALSE(me.Inbox().empty());
    d = TakeData(me, false);
    EXPECT_EQ(d.block.text, "abcd");
    EXPECT_TRUE(d.block.ackReq);
    // The client holds the block and a new atom; the advise's atom came back with the ack.
    EXPECT_EQ(LiveCounts(), (Counts{baseline.atoms + 1, baseline.blocks + 1}));
    EXPECT_EQ(GlobalGetAtomName(d.atom), "Now");
    // Returns the atom and makes the link idle, so that the change further down is sent directly.
    AckData(conv, d);
    GlobalFree(d.handle);
    Sync();
    // A second link from the same conversation is refused, whatever its format; the first stays.
    HGLOBAL block = 0;
    // The name in lower case and the other format still mean the same item. The refusal leaves the
    // block here and the existing link untouched.
    me.Post(conv, WM_DDE_ADVISE, advise("now", false, &block, 0x200));
    EXPECT_EQ(AckStatus(), 0);
    GlobalFree(block);
    Set(kNow, "efg");
    EXPECT_EQ(TakeData().block.text, "efg");
    Terminate(me, conv);
}

// ---------------------------------------------------------------------------------------------
// Holding and replay

TEST_F(DdeService, MessagesAfterAPendingRequestAreAnsweredAfterItsDataInOrder)
{
    HWND conv = me.Initiate(kService, kTopic);
    ASSERT_TRUE(conv);
    // "Later" has no value yet, so this request makes the conversation busy. The three messages
    // after it are held in the order they arrive.
    me.Post(conv, WM_DDE_REQUEST, request("Later"));
    me.Post(conv, WM_DDE_ADVISE, advise("Now"));
    me.Post(conv, WM_DDE_POKE, poke("Now", "poked"));
    HGLOBAL commands = MakeCommands("Ok");
    me.Post(conv, WM_DDE_EXECUTE, static_cast<LPARAM>(commands));
    Sync();
    EXPECT_TRUE(me.Inbox().empty()) << "nothing is answered while the request waits";
    // The low byte of the item state is the number of waiting requests, the byte above it the
    // number of advise links.
    EXPECT_EQ(Ask(kItemState, kLater) & 0xFF, 1);

    // Gives the item its value, which answers the request and releases the held messages one by
    // one.
    Set(kLater, "ready");
    Sync();
    std::vector<UINT> order;
    // Looks through the inbox without taking anything, so the messages are still there for the
    // detailed checks.
    for (const MSG& m : me.Inbox()) {
        order.push_back(m.message);
    }
    // Request data; advise ack and its first data; poke ack; execute ack.
    EXPECT_EQ(order, (std::vector<UINT>{WM_DDE_DATA, WM_DDE_ACK, WM_DDE_DATA, WM_DDE_ACK, WM_DDE_ACK}));
    Data r = TakeData();
    EXPECT_EQ(r.block.text, "ready");
    EXPECT_TRUE(r.block.response);
    EXPECT_EQ(AckStatus(), DDE_FACK);
    Data first = TakeData(me, false);
    // The held advise ran before the held poke, so its first data still has the old value.
    EXPECT_EQ(first.block.text, "now");
    GlobalFree(first.handle);
    EXPECT_EQ(AckStatus(), DDE_FACK);
    Ack e = TakeAck(me);
    EXPECT_EQ(e.status, DDE_FACK);
    // The client recognises its command by the block handle, which comes back unchanged and is the
    // client's to free.
    EXPECT_EQ(e.high, commands);
    GlobalFree(commands);
    EXPECT_EQ(AskText(kLastPoke), "poked");
    // The poke changed the item while its first data waited: the newest comes with the ack.
    AckData(conv, first);
    EXPECT_EQ(TakeData().block.text, "poked");
    Terminate(me, conv);
}

TEST_F(DdeService, TerminateWhileBusyIsHandledAtOnceAndFreesTheHeldMessages)
{
    HWND conv = me.Initiate(kService, kTopic);
    ASSERT_TRUE(conv);
    // Nothing gives this item a value, so the conversation stays busy until it ends.
    me.Post(conv, WM_DDE_REQUEST, request("Never"));
    // This and the next two messages are held behind the request. Between them they own three
    // atoms and two blocks that somebody has to release.
    me.Post(conv, WM_DDE_POKE, poke("Now", "held"));
    me.Post(conv, WM_DDE_ADVISE, advise("Now"));
    me.Post(conv, WM_DDE_REQUEST, request("Now"));
    // Terminate is the one message here that is not queued behind the request; if it were, the
    // answer would never come.
    Terminate(me, conv);
    Sync();
    EXPECT_TRUE(me.Inbox().empty());
    EXPECT_EQ(Ask(kItemState, kNever) & 0xFF, 0) << "the ended conversation's request record is dropped";
    EXPECT_EQ(Ask(kConvCount), 0);
    EXPECT_EQ(AskText(kLastPoke), "") << "a held poke is never run after the end";
    EXPECT_EQ(LiveCounts(), baseline) << "held and pending messages freed as after the end";
    // A later change of the item posts nothing to the ended conversation.
    SendMessage(control, kRefuse, kNever, 0);
    Sync();
    EXPECT_TRUE(me.Inbox().empty());
}

TEST_F(DdeService, AnItemCanEndItsWaitingRequestsNegatively)
{
    HWND conv = me.Initiate(kService, kTopic);
    me.Post(conv, WM_DDE_REQUEST, request("Never"));
    // "Now" could be answered immediately, yet it has to wait for its turn.
    me.Post(conv, WM_DDE_REQUEST, request("Now"));
    Sync();
    EXPECT_TRUE(me.Inbox().empty());
    // Makes the item give up its waiting requests. Each gets a negative acknowledgement, and the
    // conversation is no longer busy.
    SendMessage(control, kRefuse, kNever, 0);
    // The atom is needed for the name check, so it is deleted by hand afterwards.
    Ack a = TakeAck(me);
    EXPECT_EQ(a.status, 0);
    EXPECT_EQ(GlobalGetAtomName(static_cast<ATOM>(a.high)), "Never");
    GlobalDeleteAtom(static_cast<ATOM>(a.high));
    EXPECT_EQ(TakeData().block.text, "now") << "the held request is replayed";
    Terminate(me, conv);
}

// ---------------------------------------------------------------------------------------------
// Who frees what

TEST_F(DdeService, EveryAtomAndBlockIsFreedByTheRightSide)
{
    enum class Msg { Request, Advise, Unadvise, Poke, Execute, Ack };
    // Connected: answered normally. Ended: held behind a waiting request when the client
    // terminates. PostFails: the client's window is gone when the server answers.
    enum class When { Connected, Ended, PostFails };
    struct Row {
        const char* what;
        Msg msg;
        When when;
        const char* item; // or the command
        bool release;
        int ack;       // -1 none, 0 negative, 1 positive
        Counts client; // what the client holds once the server is done
    };
    constexpr int none = -1;
    // The last column counts atoms, then blocks. An accepted poke without fRelease leaves the
    // client {1, 1}: the item atom from the acknowledgement and its own block. With fRelease the
    // server frees the block, giving {1, 0}. Held messages get no answer, so the server deletes
    // their atoms and leaves a block to the client where fRelease is off or the message is an
    // execute. When the answer cannot be posted, nobody is left to own anything, and the server
    // releases it all: {0, 0}.
    const Row rows[] = {
        {"request, ready: data", Msg::Request, When::Connected, "Now", false, none, {1, 1}},
        {"request, unknown item", Msg::Request, When::Connected, "Nope", false, 0, {1, 0}},
        {"advise, accepted", Msg::Advise, When::Connected, "Later", false, 1, {1, 0}},
        {"advise, refused", Msg::Advise, When::Connected, "Nope", false, 0, {1, 1}},
        {"unadvise, linked", Msg::Unadvise, When::Connected, "Later", false, 1, {1, 0}},
        {"unadvise, not linked", Msg::Unadvise, When::Connected, "Now", false, 0, {1, 0}},
        {"poke, accepted, fRelease", Msg::Poke, When::Connected, "Now", true, 1, {1, 0}},
        {"poke, accepted, no fRelease", Msg::Poke, When::Connected, "Now", false, 1, {1, 1}},
        {"poke, refused, fRelease", Msg::Poke, When::Connected, "Nope", true, 0, {1, 1}},
        {"execute, accepted", Msg::Execute, When::Connected, "Ok", false, 1, {0, 1}},
        {"execute, refused", Msg::Execute, When::Connected, "No", false, 0, {0, 1}},
        {"ack of advise data", Msg::Ack, When::Connected, "Now", false, none, {0, 0}},
        {"ack of data never sent", Msg::Ack, When::Connected, "Later", false, none, {0, 0}},
        {"held request", Msg::Request, When::Ended, "Now", false, none, {0, 0}},
        {"held advise", Msg::Advise, When::Ended, "Now", false, none, {0, 0}},
        {"held unadvise", Msg::Unadvise, When::Ended, "Now", false, none, {0, 0}},
        {"held poke, fRelease", Msg::Poke, When::Ended, "Now", true, none, {0, 0}},
        {"held poke, no fRelease", Msg::Poke, When::Ended, "Now", false, none, {0, 1}},
        {"held execute: ignored", Msg::Execute, When::Ended, "Ok", false, none, {0, 1}},
        {"held ack", Msg::Ack, When::Ended, "Now", false, none, {0, 0}},
        {"request, ready, data post fails", Msg::Request, When::PostFails, "Now", false, none, {0, 0}},
        {"request, refused, ack post fails", Msg::Request, When::PostFails, "Nope", false, none, {0, 0}},
        {"advise, accepted, ack post fails", Msg::Advise, When::PostFails, "Later", false, none, {0, 0}},
        {"advise, refused, ack post fails", Msg::Advise, When::PostFails, "Nope", false, none, {0, 0}},
        {"unadvise, ack post fails", Msg::Unadvise, When::PostFails, "Now", false, none, {0, 0}},
        {"poke, accepted, no fRelease, ack post fails", Msg::Poke, When::PostFails, "Now", false, none, {0, 0}},
        {"poke, refused, fRelease, ack post fails", Msg::Poke, When::PostFails, "Nope", true, none, {0, 0}},
        {"execute, ack post fails", Msg::Execute, When::PostFails, "Ok", false, none, {0, 0}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        // Rows before this one must not leave a value behind, as "Later" stands for an item
        // without data.
        Set(kLater, "");
        // Held by pointer so that the window can be destroyed in the middle of a row.
        auto p = std::make_unique<Client>("QbRowClient");
        HWND conv = p->Initiate(kService, kTopic);
        ASSERT_TRUE(conv);
        ATOM ackAtom = 0; // the atom an acknowledgement message carries
        // An unadvise can only succeed if there is a link, so one is made first.
        if (r.msg == Msg::Unadvise && r.ack == 1) {
            p->Post(conv, WM_DDE_ADVISE, advise(r.item));
            EXPECT_EQ(AckStatus(*p), DDE_FACK);
        }
        // For the acknowledgement of real data, a link is set up and its first data left
        // outstanding. Its atom is the one to send back.
        if (r.msg == Msg::Ack && r.when == When::Connected && std::string(r.item) == "Now") {
            p->Post(conv, WM_DDE_ADVISE, advise(r.item));
            EXPECT_EQ(AckStatus(*p), DDE_FACK);
            Data d = TakeData(*p, false);
            GlobalFree(d.handle);
            ackAtom = d.atom;
        }
        if (r.when == When::Ended) {
            // Makes the conversation busy, so the message under test is held and never run.
            p->Post(conv, WM_DDE_REQUEST, request("Never"));
        }
        if (r.when == When::PostFails) {
            // Stops the server before it reaches the message under test. Posting keeps this
            // process running, and the client can be destroyed in the meantime.
            PostMessage(control, kHold, 0, 0);
        }
        HGLOBAL sent = 0;
        switch (r.msg) {
        case Msg::Request: p->Post(conv, WM_DDE_REQUEST, request(r.item)); break;
        case Msg::Advise: p->Post(conv, WM_DDE_ADVISE, advise(r.item, false, &sent)); break;
        // The same parameter layout as a request: format and atom.
        case Msg::Unadvise: p->Post(conv, WM_DDE_UNADVISE, request(r.item)); break;
        case Msg::Poke: p->Post(conv, WM_DDE_POKE, poke(r.item, "7", r.release, &sent)); break;
        case Msg::Execute:
            sent = MakeCommands(r.item);
            p->Post(conv, WM_DDE_EXECUTE, static_cast<LPARAM>(sent));
            break;
        case Msg::Ack:
            p->Post(conv, WM_DDE_ACK, PackDDElParam(WM_DDE_ACK, DDE_FACK, ackAtom ? ackAtom : atomOf(r.item)));
            break;
        }
        ATOM heldAtom = 0;
        HGLOBAL heldBlock = 0;
        if (r.when == When::Connected) {
            // Synchronises through the row's own window, since the answers go to that one.
            Sync(*p);
            if (r.msg == Msg::Request && r.ack == none) {
                Data d = TakeData(*p, false);
                EXPECT_EQ(d.block.text, "now");
                heldAtom = d.atom;
                heldBlock = d.handle;
            } else if (r.ack != none) {
                Ack a = TakeAck(*p);
                EXPECT_EQ(a.status, r.ack ? DDE_FACK : 0);
                if (r.msg == Msg::Execute) {
                    // The acknowledgement returns the command block, and there is no atom to
                    // delete.
                    EXPECT_EQ(a.high, sent);
                } else {
                    heldAtom = static_cast<ATOM>(a.high);
                }
                // Remembered only if the row leaves the block to the client; otherwise the server
                // has freed it and the handle is dead.
                heldBlock = r.client.blocks ? sent : 0;
            }
            EXPECT_TRUE(p->Inbox().empty());
        } else if (r.when == When::Ended) {
            // The terminate overtakes the waiting request and makes the server discard what it has
            // held.
            Terminate(*p, conv);
            Sync(*p);
            heldBlock = r.client.blocks ? sent : 0;
        } else {
            // The order matters: the window has to be gone before the file lets the server go on,
            // or the answer would still be delivered.
            p.reset();
            std::ofstream(g_dir + "/release").put('x');
            // The row's client no longer exists, so the fixture's own window takes the pong.
            Sync();
            PostMessage(conv, WM_DDE_TERMINATE, me.hwnd(), 0); // nobody will: end it for the client
            Sync();
        }
        // Compared before the cleanup, while the client still holds exactly what the row says.
        EXPECT_EQ(LiveCounts(), (Counts{baseline.atoms + r.client.atoms, baseline.blocks + r.client.blocks}));
        if (heldAtom) {
            GlobalDeleteAtom(heldAtom);
        }
        if (heldBlock) {
            EXPECT_EQ(GlobalFree(heldBlock), 0u);
        }
        if (p && r.when == When::Connected) {
            Terminate(*p, conv);
        }
        // Lets the server finish with the ended conversation, so the next row starts from the
        // baseline again.
        Sync();
        EXPECT_EQ(Ask(kConvCount), 0);
        EXPECT_EQ(LiveCounts(), baseline);
    }
    // An answer that could not be delivered is not reported as an error.
    EXPECT_EQ(Ask(kErrors), 0);
}

// ---------------------------------------------------------------------------------------------
// A client of the DDE management library

TEST_F(DdeService, ManagementLibraryClientAdvisesInOtherCaseAndMatchesTheData)
{
    using namespace ddeml;
    DWORD inst = 0;
    std::vector<std::pair<UINT, std::string>> events;
    ASSERT_EQ(DdeInitialize(
                  &inst,
                  [&](UINT type, UINT, HCONV, HSZ, HSZ, HDDEDATA data, ULONG_PTR, ULONG_PTR) -> HDDEDATA {
                      std::string text;
                      DWORD size = 0;
                      if (BYTE* p = DdeAccessData(data, &size)) {
                          text.assign(reinterpret_cast<const char*>(p),
                                      strnlen(reinterpret_cast<const char*>(p), size));
                          DdeUnaccessData(data);
                      }
                      events.emplace_back(type, text);
                      // The return value acknowledges advise data positively, and that is what
                      // lets the server send the next change.
                      return ddeml::DDE_FACK;
                  },
                  APPCMD_CLIENTONLY, 0),
              DMLERR_NO_ERROR);
    HSZ service = DdeCreateStringHandle(inst, "ormixquorbus", CP_WINANSI);
    HSZ topic = DdeCreateStringHandle(inst, "test", CP_WINANSI);
    HSZ item = DdeCreateStringHandle(inst, "ITEM1", CP_WINANSI);
    HCONV conv = DdeConnect(inst, service, topic, nullptr);
    ASSERT_NE(conv, 0u);
    // XTYPF_ACKREQ asks the server to wait for an acknowledgement after each data message. The
    // call waits up to 5000 milliseconds for the link to be accepted.
    HDDEDATA started = DdeClientTransaction(nullptr, 0, conv, item, CF_TEXT, XTYP_ADVSTART | XTYPF_ACKREQ, 5000,
                                            nullptr);
    EXPECT_NE(started, 0u);
    // Waits up to five seconds for an event of the given type and removes it, so that the next
    // call finds a newer one. Events of other types stay in the list.
    auto next = [&](UINT type, std::string* text) {
        auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (std::chrono::steady_clock::now() < until) {
            for (auto it = events.begin(); it != events.end(); ++it) {
                if (it->first == type) {
                    *text = it->second;
                    events.erase(it);
                    return true;
                }
            }
            MsgWaitForMultipleObjects(0, nullptr, false, 20);
            // The library calls the callback while messages are dispatched, so without pumping no
            // event would ever be added. The wait before it keeps the loop from spinning.
            PumpMessages();
        }
        return false;
    };
    std::string text;
    // The link starts with the current value before anything has changed.
    ASSERT_TRUE(next(XTYP_ADVDATA, &text));
    EXPECT_EQ(text, "first");
    Set(kItem1, "second");
    ASSERT_TRUE(next(XTYP_ADVDATA, &text));
    EXPECT_EQ(text, "second");
    // This change arrives only if the one before it was acknowledged, as an awaiting link sends
    // nothing.
    Set(kItem1, "third");
    ASSERT_TRUE(next(XTYP_ADVDATA, &text)) << "the library's acknowledgement reopened the link";
    EXPECT_EQ(text, "third");
    DdeDisconnect(conv);
    DdeFreeStringHandle(inst, service);
    DdeFreeStringHandle(inst, topic);
    DdeFreeStringHandle(inst, item);
    DdeUninitialize(inst);
    // The disconnect is a posted message to the server, so the count is read only after it has
    // been handled.
    Sync();
    EXPECT_EQ(Ask(kConvCount), 0);
}

// ---------------------------------------------------------------------------------------------
// The server ends conversations

TEST_F(DdeService, DeletingATopicTerminatesItsConversationsOnly)
{
    HWND sys = me.Initiate(kService, "System");
    Client a("QbA");
    Client b("QbB");
    HWND ca = a.Initiate(kService, kTopic);
    HWND cb = b.Initiate(kService, kTopic);
    ASSERT_TRUE(sys && ca && cb);
    // One conversation on the topic has a link whose data is never acknowledged and the other is
    // idle. Both have to end.
    b.Post(cb, WM_DDE_ADVISE, advise("Now"));
    EXPECT_EQ(AckStatus(b), DDE_FACK);
    TakeData(b);
    // The system conversation and the two on the test topic.
    EXPECT_EQ(Request(sys, "Conversation Count"), "3");
    NameCall(kDeleteTopic, kTopic);
    MSG m;
    EXPECT_TRUE(a.WaitFor(WM_DDE_TERMINATE, &m));
    // The sender is the server's conversation window, which tells the client which conversation
    // has ended.
    EXPECT_EQ(m.wParam, ca);
    EXPECT_TRUE(b.WaitFor(WM_DDE_TERMINATE, &m));
    EXPECT_EQ(Request(sys, "Conversation Count"), "1");
    // The server destroys its windows without waiting for the clients' terminates.
    EXPECT_FALSE(IsWindow(ca));
    EXPECT_EQ(me.Initiate(kService, kTopic), 0u) << "the topic is no longer offered";
    // The clients answer; the server's windows are gone, so nothing comes back.
    a.Post(ca, WM_DDE_TERMINATE, 0);
    b.Post(cb, WM_DDE_TERMINATE, 0);
    Terminate(me, sys);
}

TEST_F(DdeService, DestroyingTheServerTerminatesEveryConversation)
{
    Client a("QbA");
    Client b("QbB");
    HWND ca = a.Initiate(kService, "System");
    HWND cb = b.Initiate(kService, kTopic);
    ASSERT_TRUE(ca && cb);
    // Leaves this conversation busy with two messages held, the hardest state to take down without
    // a leak.
    b.Post(cb, WM_DDE_REQUEST, request("Never"));
    b.Post(cb, WM_DDE_POKE, poke("Now", "held"));
    b.Post(cb, WM_DDE_ADVISE, advise("Now"));
    Sync(b);
    // Sent, so the server object is gone when the call returns. The control window lives on and
    // answers the questions below.
    Ask(kDestroyServer);
    MSG m;
    EXPECT_TRUE(a.WaitFor(WM_DDE_TERMINATE, &m));
    EXPECT_TRUE(b.WaitFor(WM_DDE_TERMINATE, &m));
    EXPECT_FALSE(IsWindow(serverWindow));
    EXPECT_EQ(Ask(kItemState, kNever) & 0xFF, 0) << "the busy conversation's request went with it";
    // -1 means that there is no server to ask, as opposed to 0 for one without conversations.
    EXPECT_EQ(Ask(kConvCount), -1);
    EXPECT_EQ(AskText(kLastPoke), "");
    EXPECT_EQ(LiveCounts(), baseline) << "the held messages were freed with the conversation";
}

TEST_F(DdeService, ClosingTheServersWindowsChangesNothing)
{
    HWND conv = me.Initiate(kService, kTopic);
    ASSERT_TRUE(conv);
    // A close request from another process must not end a conversation; that takes a terminate.
    PostMessage(conv, WM_CLOSE, 0, 0);
    PostMessage(serverWindow, WM_CLOSE, 0, 0);
    Sync();
    EXPECT_TRUE(IsWindow(conv));
    EXPECT_TRUE(IsWindow(serverWindow));
    EXPECT_EQ(Request(conv, "Now"), "now");
    Terminate(me, conv);
}

TEST_F(DdeService, AClientDyingWhileBusyAndAdvisedLeavesNothing)
{
    // The same program started in its client role, which opens a conversation from a process that
    // can be killed.
    ChildProcess dying(QB_TEST_SERVER, {g_dir, "client"});
    std::string line;
    bool started = false;
    for (int i = 0; i < 500 && !started; ++i) {
        // A short time limit keeps the loop turning, up to 500 times 10 milliseconds. Waiting in
        // one go could block both sides, as the child's broadcast needs our windows to answer.
        started = dying.ReadLine(&line, 10);
        PumpMessages(); // its broadcast initiate reaches our windows too
    }
    ASSERT_TRUE(started);
    ASSERT_EQ(line.rfind("busy", 0), 0u) << line;
    Sync();
    EXPECT_EQ(Ask(kConvCount), 1);
    // The state before the kill is checked so that the zeros afterwards mean something.
    EXPECT_EQ(Ask(kItemState, kLater) & 0xFF, 1);
    dying.Kill();
    dying.Wait();
    // The broker ends the conversation for the dead client.
    for (int i = 0; i < 200 && Ask(kConvCount) != 0; ++i) {
        // The end is noticed at some unknown moment, so the count is asked repeatedly, and the
        // number of rounds limits the wait.
        Sync();
    }
    EXPECT_EQ(Ask(kConvCount), 0);
    LRESULT state = Ask(kItemState, kLater);
    EXPECT_EQ(state & 0xFF, 0) << "request record dropped";
    // The shift binds more tightly than the mask, so this picks the second byte, the number of
    // advise links.
    EXPECT_EQ(Ask(kItemState, kNow) >> 8 & 0xFF, 0) << "advise record dropped";
    // Changing both items would reach any record that was left over for the dead client.
    Set(kNow, "after");
    Set(kLater, "after");
    Sync();
}

// ---------------------------------------------------------------------------------------------
// Names

TEST_F(DdeService, ItemNamesAreReadWhole)
{
    HWND conv = me.Initiate(kService, kTopic);
    ASSERT_TRUE(conv);
    // The item is named with capital letters; names of this length are compared without regard to
    // case too.
    EXPECT_EQ(Request(conv, std::string(200, 'l')), "long");
    EXPECT_EQ(Request(conv, std::string(127, 'A') + "Y"), "y") << "not the item named by its first 127 characters";
    EXPECT_EQ(Request(conv, std::string(127, 'a')), "short");
    // 128 characters of which the first 127 match an item. The request must be refused and not
    // answered with that item's value.
    me.Post(conv, WM_DDE_REQUEST, request(std::string(127, 'A') + "Z"));
    EXPECT_EQ(AckStatus(), 0);
    NameCall(kAddTopic, std::string(150, 'T'));
    HWND longTopic = me.Initiate(kService, std::string(150, 't'));
    EXPECT_NE(longTopic, 0u) << "a long topic name is reachable";
    Terminate(me, longTopic);
    Terminate(me, conv);
}

// ---------------------------------------------------------------------------------------------
// Bad input from another process: each gets an answer or is dropped

TEST_F(DdeService, BadInputIsAnsweredOrDroppedWithoutLeaks)
{
    HWND conv = me.Initiate(kService, kTopic);
    ASSERT_TRUE(conv);
    // The server's error counter only grows here, so the difference is what this test has caused.
    const int errorsBefore = static_cast<int>(Ask(kErrors));
    struct Case {
        const char* what;
        UINT msg;
        // Builds the parameter. It stores a block in the argument only if the client has to free
        // it after the refusal.
        std::function<LPARAM(HGLOBAL*)> make;
        int ack; // -1 dropped
    };
    // Two bytes are half of the 4-byte header, so the server must look at the size before it reads
    // the format.
    auto shortBlock = [](HGLOBAL* b) {
        *b = GlobalAlloc(GMEM_MOVEABLE | GMEM_DDESHARE, 2);
        return *b;
    };
    const HGLOBAL noBlock = 0x7FFF0001u;
    const Case cases[] = {
        {"request, null item atom", WM_DDE_REQUEST, [](HGLOBAL*) { return MAKELPARAM(CF_TEXT, 0); }, 0},
        {"request, atom that names nothing", WM_DDE_REQUEST, [](HGLOBAL*) { return MAKELPARAM(CF_TEXT, 0xFEDC); }, 0},
        {"request, unknown item", WM_DDE_REQUEST, [](HGLOBAL*) { return request("Nope"); }, 0},
        {"unadvise, null atom (every item)", WM_DDE_UNADVISE, [](HGLOBAL*) { return MAKELPARAM(CF_TEXT, 0); }, 0},
        {"advise, handle that is no block", WM_DDE_ADVISE,
         [&](HGLOBAL*) { return PackDDElParam(WM_DDE_ADVISE, noBlock, atomOf("Now")); }, 0},
        {"advise, block shorter than its header", WM_DDE_ADVISE,
         [&](HGLOBAL* b) { return PackDDElParam(WM_DDE_ADVISE, shortBlock(b), atomOf("Now")); }, 0},
        {"poke, handle that is no block", WM_DDE_POKE,
         [&](HGLOBAL*) { return PackDDElParam(WM_DDE_POKE, noBlock, atomOf("Now")); }, 0},
        {"poke, block shorter than its header", WM_DDE_POKE,
         [&](HGLOBAL* b) { return PackDDElParam(WM_DDE_POKE, shortBlock(b), atomOf("Now")); }, 0},
        {"poke, unknown item", WM_DDE_POKE, [](HGLOBAL* b) { return poke("Nope", "1", true, b); }, 0},
        {"execute, handle that is no block", WM_DDE_EXECUTE, [&](HGLOBAL*) { return static_cast<LPARAM>(noBlock); }, 0},
        {"ack, data never sent", WM_DDE_ACK,
         [](HGLOBAL*) { return PackDDElParam(WM_DDE_ACK, DDE_FACK, atomOf("Later")); }, -1},
        {"ack, unknown item", WM_DDE_ACK, [](HGLOBAL*) { return PackDDElParam(WM_DDE_ACK, DDE_FACK, atomOf("Nope")); },
         -1},
        {"request, item that throws", WM_DDE_REQUEST, [](HGLOBAL*) { return request("Throw"); }, 0},
        {"advise, item that throws", WM_DDE_ADVISE, [](HGLOBAL* b) { return advise("Throw", false, b); }, 0},
        {"poke, item that throws", WM_DDE_POKE, [](HGLOBAL* b) { return poke("Throw", "1", true, b); }, 0},
        {"execute, topic that throws", WM_DDE_EXECUTE,
         [](HGLOBAL* b) { return static_cast<LPARAM>(*b = MakeCommands("Throw")); }, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        HGLOBAL block = 0;
        me.Post(conv, c.msg, c.make(&block));
        // Needed for the dropped messages, where no answer can be waited for.
        Sync();
        if (c.ack < 0) {
            EXPECT_TRUE(me.Inbox().empty());
        } else {
            Ack a = TakeAck(me);
            EXPECT_EQ(a.status, c.ack);
            // An execute returns its block handle here, and a null item atom has nothing to
            // delete.
            if (c.msg != WM_DDE_EXECUTE && a.high) {
                GlobalDeleteAtom(static_cast<ATOM>(a.high));
            }
        }
        if (block) {
            EXPECT_EQ(GlobalFree(block), 0u) << "a refused block stays the client's";
        }
        // Checked after each row, so a leak is blamed on the message that caused it.
        EXPECT_EQ(LiveCounts(), baseline);
    }
    // The conversation goes on; the failures that were exceptions were reported.
    EXPECT_EQ(Request(conv, "Now"), "now");
    EXPECT_GE(Ask(kErrors) - errorsBefore, 8);
    Terminate(me, conv);
    Sync();
    ASSERT_FALSE(IsWindow(conv));
    // Messages after the end: the window is gone, the post fails and the client frees.
    EXPECT_FALSE(me.Post(conv, WM_DDE_REQUEST, request("Now")));
    // The atoms and the block made for these two posts must be gone as well, since TearDown
    // compares the counts.
    EXPECT_FALSE(me.Post(conv, WM_DDE_POKE, poke("Now", "x")));
}

TEST_F(DdeService, ExecuteAndPokeTextsAreReadWithinTheBlock)
{
    HWND conv = me.Initiate(kService, kTopic);
    ASSERT_TRUE(conv);
    // Allocates exactly as many bytes as are copied, so the text runs to the very end of the block
    // and a reader looking for a NUL would leave it.
    auto raw = [](const char* bytes, std::size_t n) {
        HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE | GMEM_DDESHARE, n);
        std::memcpy(GlobalLock(h), bytes, n);
        GlobalUnlock(h);
        return h;
    };
    HGLOBAL commands = raw("Ok", 2); // no NUL
    me.Post(conv, WM_DDE_EXECUTE, static_cast<LPARAM>(commands));
    Ack a = TakeAck(me);
    EXPECT_EQ(a.status, DDE_FACK);
    GlobalFree(commands);
    EXPECT_EQ(AskText(kLastExecute), "Ok");
    // A poke block: release flag, CF_TEXT, "abc" and no NUL.
    const char pokeBytes[] = {0x00, 0x20, 0x01, 0x00, 'a', 'b', 'c'};
    // The handle is not kept: the flag makes the server free the block once the poke is accepted.
    me.Post(conv, WM_DDE_POKE, PackDDElParam(WM_DDE_POKE, raw(pokeBytes, sizeof pokeBytes), atomOf("Now")));
    EXPECT_EQ(AckStatus(), DDE_FACK);
    EXPECT_EQ(AskText(kLastPoke), "abc");
    EXPECT_EQ(Request(conv, "Now"), "abc");
    Terminate(me, conv);
}

} // namespace
