// The DDE client library against a raw DDE server in the same thread: every transaction kind,
// refusals, misbehaving replies, the server ending the conversation, and callbacks that free
// their conversation.

#include "client/lib/baddeclientconv.h"
#include "client/lib/baddemgr.h"
#include "platform/vcl/application.h"
#include "platform/win/message.h"
#include "tests/client/lib/fakeddeserver.h"
#include "tests/platform/vcl/rig/scripteddialogs.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

using namespace client;
using ddetest::FakeDdeServer;

namespace {

// Runs the DDE client classes against a fake server in the same thread, so queued transactions
// move only while messages are pumped. The fixture registers a manager, gives the server two items
// and a command, and on the way out compares the live DDE objects with the count taken at the
// start. A test opens a conversation, queues transactions with the recorder's callback, calls Pump
// and then checks replies, errors and the journal. The recorder can also delete a conversation or
// stop an advise loop from inside a callback, which is how re-entrancy is tested.
constexpr const char* kService = "QbFake";
constexpr const char* kTopic = "Net(Ctrl)";

// What one callback received.
struct Reply {
    std::optional<std::string> text; // nullopt: nil
    std::string error;               // empty: nil
    std::size_t size = 0;            // bytes before the NUL that ends the copy
};

// Records replies and manager events; can free a conversation from inside a callback.
class Recorder : public vcl::TObject {
public:
    // Text and error may each be null, and both are copied into the record before the conversation
    // is deleted, so nothing passed in is touched afterwards. Resetting freeOnReply prevents a
    // second delete and tells the test that the hook has run.
    void OnReply(const char* text, EDdeError* error)
    {
        Reply r;
        if (text) {
            r.text = std::string(text);
            r.size = std::strlen(text);
        }
        if (error) {
            r.error = error->Message();
        }
        replies.push_back(r);
        if (freeOnReply) {
            delete freeOnReply;
            freeOnReply = nullptr;
        }
    }
    void OnError(const std::string& kind, const std::string& topic, const std::string& item)
    {
        // The three parts are joined by bars, so a missing item shows as an empty last part.
        errors.push_back(kind + "|" + topic + "|" + item);
        if (freeOnError) {
            delete freeOnError;
            freeOnError = nullptr;
        }
    }
    void OnLost(TBADdeMgr*)
    {
        journal.push_back("lost");
        if (freeOnLost) {
            delete freeOnLost;
            freeOnLost = nullptr;
        }
    }
    void OnDisconnect(TBADdeClientConv*) { journal.push_back("disconnect"); }
    void OnAdviseThenStop(const char* text, EDdeError* error)
    {
        OnReply(text, error);
        if (stopConv) {
            stopConv->StopAdvise(stopKey);
        }
    }

    void OnReplyThrow(const char*, EDdeError*) { throw vcl::Exception("Handler failed."); }

    TDdeReplyEvent Cb() { return TDdeReplyEvent(this, &Recorder::OnReply); }

    std::vector<Reply> replies;
    std::vector<std::string> errors;
    std::vector<std::string> journal;
    TBADdeClientConv* freeOnReply = nullptr;
    TBADdeClientConv* freeOnError = nullptr;
    TBADdeClientConv* freeOnLost = nullptr;
    TBADdeClientConv* stopConv = nullptr;
    std::int32_t stopKey = -1;
};

class DdeClient : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Taken before the manager exists but after the server member was built, so the server's
        // own objects belong to the baseline.
        baseline = ddepeer::LiveCounts();
        mgr = std::make_unique<TBADdeMgr>();
        SetDdeManager(mgr.get());
        mgr->SetOnConnectionLost(TDdeMgrEvent(&rec, &Recorder::OnLost));
        server.SetItem("Temp.Ctrl.Gain", "1.5");
        server.SetItem("Run Mode", "0");
        server.AcceptCommand("Reset");
    }

    void TearDown() override
    {
        // The order matters: the conversation goes while its manager is alive, and each Pump
        // delivers the messages that the step before it left. Counting earlier would report
        // objects that are merely still under way.
        conv.reset();
        Pump();
        mgr.reset();
        Pump();
        server.ReleaseHeld();
        EXPECT_EQ(ddepeer::LiveCounts(), baseline) << "atoms and blocks left";
    }

    // Runs the thread's loop until nothing is left (bounded).
    static void Pump()
    {
        // The bound of 100 rounds keeps a message that produces another one each time from hanging
        // the test.
        for (int i = 0; i < 100 && win::PumpMessages() > 0; ++i) {
        }
    }

    TBADdeClientConv& Connected()
    {
        conv = std::make_unique<TBADdeClientConv>();
        // EXPECT is used because the ASSERT macros return without a value and so cannot stand in a
        // function that returns one. The reference handed out is valid until conv is reset or
        // replaced.
        EXPECT_TRUE(conv->Connect(kService, kTopic));
        return *conv;
    }

    ddepeer::Counts baseline;
    vcltest::ScriptedDialogs dialogs;
    FakeDdeServer server{kService, kTopic};
    Recorder rec;
    std::unique_ptr<TBADdeMgr> mgr;
    std::unique_ptr<TBADdeClientConv> conv;
};

} // namespace

TEST_F(DdeClient, ConnectsAndDisconnects)
{
    TBADdeClientConv c;
    c.SetOnDisconnect(TDdeConvEvent(&rec, &Recorder::OnDisconnect));
    EXPECT_FALSE(c.Connect("NoSuchService", kTopic));
    EXPECT_FALSE(c.Connected());
    ASSERT_TRUE(c.Connect(kService, kTopic));
    EXPECT_EQ(c.Service(), kService);
    EXPECT_EQ(mgr->ConversationCount(), 1);
    // Reconnecting ends the old conversation first.
    ASSERT_TRUE(c.Connect(kService, kTopic));
    EXPECT_EQ(mgr->ConversationCount(), 1);
    c.Disconnect();
    EXPECT_FALSE(c.Connected());
    EXPECT_EQ(c.Topic(), "");
    EXPECT_EQ(mgr->ConversationCount(), 0);
    // One entry comes from the reconnect and one from Disconnect. The failed Connect and the
    // second Disconnect add none, as no conversation was open.
    EXPECT_EQ(rec.journal, (std::vector<std::string>{"disconnect", "disconnect"}));
    c.Disconnect(); // unconnected: nothing
    Pump();
}

TEST_F(DdeClient, EveryTransactionKindCompletes)
{
    TBADdeClientConv& c = Connected();
    c.Request("Temp.Ctrl.Gain", rec.Cb());
    c.Execute("Reset", rec.Cb());
    c.Poke("Run Mode", "1", rec.Cb());
    // Nothing has been answered yet, because no message has been pumped since the three calls.
    EXPECT_EQ(c.PendingCount(), 3);
    Pump();
    ASSERT_EQ(rec.replies.size(), 3u);
    EXPECT_EQ(rec.replies[0].text, "1.5");
    // A successful command brings neither data nor an error, so its callback gets null for both.
    EXPECT_EQ(rec.replies[1].text, std::nullopt);
    EXPECT_EQ(rec.replies[1].error, "");
    EXPECT_EQ(rec.replies[2].error, "");
    EXPECT_EQ(server.executed, (std::vector<std::string>{"Reset"}));
    EXPECT_EQ(server.pokes, (std::vector<std::string>{"RUN MODE=1"}));
    EXPECT_EQ(c.PendingCount(), 0);

    // The synchronous poke has reached the server by the time it returns, so there is no Pump
    // before the check.
    c.PokeSync("Run Mode", "0");
    EXPECT_EQ(server.pokes.back(), "RUN MODE=0");

    // Without a callback nothing is recorded.
    c.Request("Temp.Ctrl.Gain");
    EXPECT_EQ(c.PendingCount(), 0);
    Pump();
    EXPECT_TRUE(rec.errors.empty());
}

TEST_F(DdeClient, AnUpperCaseAdviseGetsDataOfTheServersSpelling)
{
    TBADdeClientConv& c = Connected();
    std::int32_t key = c.StartAdvise("TEMP.CTRL.GAIN", rec.Cb());
    EXPECT_NE(key, -1);
    Pump();
    ASSERT_TRUE(server.Advised("Temp.Ctrl.Gain"));
    // The loop was started in upper case and the data arrives under the server's spelling, so
    // finding its entry must not depend on case.
    server.SendAdvise("Temp.Ctrl.Gain", "2.25");
    Pump();
    ASSERT_EQ(rec.replies.size(), 1u);
    EXPECT_EQ(rec.replies[0].text, "2.25");
    EXPECT_EQ(server.adviseAcks, 1);
    EXPECT_EQ(server.negativeAdviseAcks, 0);

    c.StopAdvise(key);
    Pump();
    EXPECT_FALSE(server.Advised("Temp.Ctrl.Gain"));
    // Data still under way after the stop: acknowledged, and nobody is called.
    server.SendAdvise("Temp.Ctrl.Gain", "3");
    Pump();
    EXPECT_EQ(rec.replies.size(), 1u);
    EXPECT_EQ(server.adviseAcks, 2);
    EXPECT_EQ(server.negativeAdviseAcks, 0);
    // Stale keys and the unconnected key change nothing.
    c.StopAdvise(key);
    c.StopAdvise(-1);
    Pump();
    EXPECT_TRUE(rec.errors.empty());
}

TEST_F(DdeClient, AdviseDataWithoutAnEntryIsAcknowledgedAndDropped)
{
    Connected();
    server.SendAdvise("Run Mode", "1");
    Pump();
    EXPECT_TRUE(rec.replies.empty());
    // Data that no loop is waiting for is still accepted, so the server does not see a refusal.
    EXPECT_EQ(server.adviseAcks, 1);
    EXPECT_EQ(server.negativeAdviseAcks, 0);
}

TEST_F(DdeClient, AHandlerThatStopsItsLoopInsideTheDataCallIsSafe)
{
    TBADdeClientConv& c = Connected();
    rec.stopConv = &c;
    // The key is known only after StartAdvise returns. That is early enough, since no data can
    // arrive before the next Pump.
    rec.stopKey = c.StartAdvise("Temp.Ctrl.Gain", TDdeReplyEvent(&rec, &Recorder::OnAdviseThenStop));
    Pump();
    server.SendAdvise("Temp.Ctrl.Gain", "7");
    // Both values are queued before the client sees either. The handler stops its loop on 7, so 8
    // must find no entry and call nobody.
    server.SendAdvise("Temp.Ctrl.Gain", "8");
    Pump();
    ASSERT_EQ(rec.replies.size(), 1u);
    EXPECT_EQ(rec.replies[0].text, "7");
    EXPECT_EQ(c.AdviseCount(), 0);
}

TEST_F(DdeClient, RefusalsReachOnErrorAndTheCallback)
{
    // With a handler set, refusals go to the recorder and no error box is shown.
    mgr->SetOnError(TDdeErrorEvent(&rec, &Recorder::OnError));
    TBADdeClientConv& c = Connected();
    c.Request("No.Such.Item", rec.Cb());
    c.Execute("Nonsense", rec.Cb());
    c.Poke("No.Such.Item", "1", rec.Cb());
    Pump();
    // A command has no item, so its entry ends in an empty part.
    EXPECT_EQ(rec.errors, (std::vector<std::string>{"Request|Net(Ctrl)|No.Such.Item", "Execute|Net(Ctrl)|",
                                                    "Poke|Net(Ctrl)|No.Such.Item"}));
    ASSERT_EQ(rec.replies.size(), 3u);
    for (const auto& r : rec.replies) {
        EXPECT_EQ(r.text, std::nullopt);
        EXPECT_EQ(r.error, "Message was not processed.");
    }
    server.refusePoke = true;
    // A refused synchronous poke has no callback to report to and raises the error in the caller
    // instead.
    EXPECT_THROW(c.PokeSync("Run Mode", "1"), EDdeError);
}

TEST_F(DdeClient, WithoutAHandlerARefusalShowsTheErrorBox)
{
    TBADdeClientConv& c = Connected();
    c.Request("X", rec.Cb());
    c.Request("Run Mode", rec.Cb());
    // The answer must be queued before Pump, because the box opens while the messages are being
    // handled.
    dialogs.Answer(vcl::mrOk);
    Pump();
    ASSERT_EQ(dialogs.log.size(), 1u);
    EXPECT_EQ(dialogs.log[0].text, "DDE Error: Request on Net(Ctrl): X failed; verify item name.");
    EXPECT_EQ(dialogs.log[0].kind, vcl::TMsgDlgType::mtError);
    EXPECT_EQ(dialogs.log[0].buttons, vcl::TMsgDlgButtons{vcl::mbOK});
    // The box's loop delivered the second reply before the refused one's callback ran.
    ASSERT_EQ(rec.replies.size(), 2u);
    EXPECT_EQ(rec.replies[0].text, "0");
    EXPECT_EQ(rec.replies[1].error, "Message was not processed.");
}

TEST_F(DdeClient, ARefusedAdviseStartFailsItsLoopAtOnce)
{
    mgr->SetOnError(TDdeErrorEvent(&rec, &Recorder::OnError));
    TBADdeClientConv& c = Connected();
    server.refuseAdvise = true;
    // The server's refusal comes later, so the call still returns a key. The entry is removed and
    // its callback told while messages are pumped.
    std::int32_t key = c.StartAdvise("Temp.Ctrl.Gain", rec.Cb());
    Pump();
    EXPECT_EQ(rec.errors, (std::vector<std::string>{"Start Advise|Net(Ctrl)|Temp.Ctrl.Gain"}));
    ASSERT_EQ(rec.replies.size(), 1u) << "a first-value wait on the loop would last ten minutes";
    EXPECT_EQ(rec.replies[0].error, "Message was not processed.");
    EXPECT_EQ(c.AdviseCount(), 0);
    c.StopAdvise(key); // stale now
}

TEST_F(DdeClient, ABinaryReplyOfNBytesArrivesWithANulAfterThem)
{
    // None of the 300 bytes is zero, so the recorder's strlen gives exactly 300 only if a NUL was
    // put after them.
    std::string bytes(300, 'd');
    bytes[0] = 0x03;
    server.SetRawItem("Temp.Ctrl.Gain", bytes, 0x200);
    TBADdeClientConv& c = Connected();
    c.RequestBinary("Temp.Ctrl.Gain", rec.Cb());
    Pump();
    ASSERT_EQ(rec.replies.size(), 1u);
    EXPECT_EQ(rec.replies[0].size, 300u);
    EXPECT_EQ(rec.replies[0].text, bytes);
}

TEST_F(DdeClient, TextWithoutItsNulIsReadWithinItsSize)
{
    struct Case {
        std::string bytes;
        std::string text;
    } cases[] = {
        {"12.5", "12.5"},                 // no NUL at all
        {std::string("7\0junk", 6), "7"}, // stops at the NUL
    };
    TBADdeClientConv& c = Connected();
    for (const auto& k : cases) {
        server.SetRawItem("Run Mode", k.bytes, win::CF_TEXT);
        rec.replies.clear();
        c.Request("Run Mode", rec.Cb());
        Pump();
        ASSERT_EQ(rec.replies.size(), 1u);
        EXPECT_EQ(rec.replies[0].text, k.text);
    }
}

TEST_F(DdeClient, AdviseDataThatCannotBeReadGivesAnError)
{
    TBADdeClientConv& c = Connected();
    c.StartAdvise("Temp.Ctrl.Gain", rec.Cb());
    Pump();
    // The last argument makes the data unreadable. The callback must still run, with an error in
    // place of the text.
    server.SendAdvise("Temp.Ctrl.Gain", "", false);
    Pump();
    ASSERT_EQ(rec.replies.size(), 1u);
    EXPECT_EQ(rec.replies[0].text, std::nullopt);
    EXPECT_FALSE(rec.replies[0].error.empty());
}

TEST_F(DdeClient, RepliesDdemlCannotGiveAreHandledAsWell)
{
    // Playing DDEML's part for a held request: an unknown format and unreadable data.
    server.Hold("Temp.Ctrl.Gain");
    TBADdeClientConv& c = Connected();
    c.Request("Temp.Ctrl.Gain", rec.Cb());
    c.Request("Temp.Ctrl.Gain", rec.Cb());
    Pump();
    ASSERT_EQ(c.PendingCount(), 2);
    ddeml::HSZ item = ddeml::DdeCreateStringHandle(mgr->Instance(), "Temp.Ctrl.Gain", ddeml::CP_WINANSI);
    const char bytes[] = "1";
    ddeml::HDDEDATA data = ddeml::DdeCreateDataHandle(mgr->Instance(), reinterpret_cast<const ddeml::BYTE*>(bytes),
                                                      sizeof bytes, 0, item, 0x300, 0);
    // The transaction ids are the library's; the first two after connecting are ours.
    dialogs.Answer(vcl::mrOk);
    ddeml::DWORD first = 0;
    // DdeQueryConvInfo succeeds only for an id that is still pending, so the first hit counting up
    // from 1 is the older of the two requests. The newer one is then taken as first + 1.
    for (ddeml::DWORD id = 1; id < 1000 && !first; ++id) {
        ddeml::CONVINFO ci;
        if (ddeml::DdeQueryConvInfo(c.Conv(), id, &ci)) {
            first = id;
        }
    }
    ASSERT_NE(first, 0u);
    // Called directly, as DDEML would call it, for the older request. Only that entry may fail;
    // the other has to stay for the call further down.
    TBADdeMgr::Callback(ddeml::XTYP_XACT_COMPLETE, 0x300, c.Conv(), 0, item, data, first, 0);
    ASSERT_EQ(dialogs.log.size(), 1u);
    EXPECT_EQ(dialogs.log[0].text, "DDE Error: Unknown format Net(Ctrl): Temp.Ctrl.Gain");
    ASSERT_EQ(rec.replies.size(), 1u) << "the unknown format fails its entry";
    EXPECT_EQ(rec.replies[0].error, "DDE Error: Unknown format Net(Ctrl): Temp.Ctrl.Gain");

    TBADdeMgr::Callback(ddeml::XTYP_XACT_COMPLETE, win::CF_TEXT, c.Conv(), 0, item, 0x7FFFFFF0u, first + 1, 0);
    ASSERT_EQ(rec.replies.size(), 2u);
    EXPECT_EQ(rec.replies[1].text, std::nullopt);
    EXPECT_FALSE(rec.replies[1].error.empty());
    EXPECT_EQ(c.PendingCount(), 0);
    // The test made these two handles itself and so must free them, or TearDown would count them
    // as left over.
    ddeml::DdeFreeDataHandle(data);
    ddeml::DdeFreeStringHandle(mgr->Instance(), item);

    // A conversation the manager does not know, and none at all.
    EXPECT_EQ(TBADdeMgr::Callback(ddeml::XTYP_ADVDATA, win::CF_TEXT, 0x7FFF, 0, 0, 0, 0, 0), ddeml::DDE_FACK);
    EXPECT_EQ(TBADdeMgr::Callback(ddeml::XTYP_ADVDATA, win::CF_TEXT, 0, 0, 0, 0, 0, 0), 0u);
}

TEST_F(DdeClient, DestroyingAConversationWithTwoRequestsOutCallsNeither)
{
    server.Hold("Temp.Ctrl.Gain");
    TBADdeClientConv& c = Connected();
    c.Request("Temp.Ctrl.Gain", rec.Cb());
    c.Request("Temp.Ctrl.Gain", rec.Cb());
    // The requests must reach the server before the conversation goes; otherwise the test would
    // only cover requests that were never delivered.
    Pump();
    EXPECT_EQ(server.Requests(), 2);
    conv.reset();
    Pump();
    EXPECT_TRUE(rec.replies.empty());
    EXPECT_TRUE(rec.journal.empty());
    EXPECT_EQ(mgr->ConversationCount(), 0);
}

TEST_F(DdeClient, AnUnconnectedConversationReportsALostConnectionAndFailsAtOnce)
{
    TBADdeClientConv c;
    c.Request("Temp.Ctrl.Gain", rec.Cb());
    c.Execute("Reset", rec.Cb());
    c.Poke("Run Mode", "1", rec.Cb());
    EXPECT_EQ(c.StartAdvise("Temp.Ctrl.Gain", rec.Cb()), -1);
    EXPECT_THROW(
        try { c.PokeSync("Run Mode", "1"); } catch (const EDdeError& e) {
            EXPECT_STREQ(e.what(), "No conversation was established.");
            // Thrown on after the text is checked, so that the EXPECT_THROW around it sees the
            // exception as well.
            throw;
        },
        EDdeError);
    // Five calls report a lost connection: Request, Execute, Poke, StartAdvise and PokeSync. Only
    // four replies follow, because PokeSync has no callback and throws.
    EXPECT_EQ(rec.journal, std::vector<std::string>(5, "lost"));
    ASSERT_EQ(rec.replies.size(), 4u);
    for (const auto& r : rec.replies) {
        EXPECT_EQ(r.error, "No conversation was established.");
    }
    EXPECT_EQ(c.PendingCount(), 0);
    EXPECT_EQ(c.AdviseCount(), 0);
    c.StopAdvise(-1);
    EXPECT_EQ(rec.journal.size(), 5u) << "stopping the unconnected key is not a transaction";
}

TEST_F(DdeClient, AConversationTheServerEndsFailsEverythingItHad)
{
    server.Hold("Run Mode");
    TBADdeClientConv& c = Connected();
    c.SetOnDisconnect(TDdeConvEvent(&rec, &Recorder::OnDisconnect));
    c.Request("Run Mode", rec.Cb());
    c.StartAdvise("Temp.Ctrl.Gain", rec.Cb());
    // Sends the request, which the server holds, and starts the advise loop, so there is one of
    // each kind to fail when the server leaves.
    Pump();
    server.Terminate();
    Pump();
    EXPECT_FALSE(c.Connected());
    EXPECT_EQ(mgr->ConversationCount(), 0) << "a later conversation with the same handle must not reach it";
    EXPECT_EQ(rec.journal, (std::vector<std::string>{"disconnect", "lost"})) << "the box comes last";
    ASSERT_EQ(rec.replies.size(), 2u);
    EXPECT_EQ(rec.replies[0].error, "Server died.");
    EXPECT_EQ(rec.replies[1].error, "Server died.");
    EXPECT_EQ(c.PendingCount(), 0);
    EXPECT_EQ(c.AdviseCount(), 0);
}

TEST_F(DdeClient, CallbacksMayFreeTheirConversation)
{
    enum Hook { kReply, kError, kLost };
    struct Case {
        const char* what;
        Hook hook;
    } cases[] = {{"a reply", kReply}, {"the error handler", kError}, {"the lost-connection box", kLost}};
    server.Hold("Run Mode");
    for (const auto& k : cases) {
        SCOPED_TRACE(k.what);
        // A recorder for each case, so that counts and hooks start clean. The manager's events are
        // pointed at it and must not outlive it.
        Recorder r;
        mgr->SetOnConnectionLost(TDdeMgrEvent(&r, &Recorder::OnLost));
        mgr->SetOnError(TDdeErrorEvent(&r, &Recorder::OnError));
        // A plain pointer, because the callback deletes the conversation. The test never does so
        // itself and must not use it after the Pump that runs the hook.
        auto* c = new TBADdeClientConv;
        ASSERT_TRUE(c->Connect(kService, kTopic));
        switch (k.hook) {
        case kReply: // the second reply must not run
            r.freeOnReply = c;
            c->Request("Temp.Ctrl.Gain", r.Cb());
            c->Request("Temp.Ctrl.Gain", r.Cb());
            break;
        case kError: // neither the entry of the first refusal nor the second refusal runs
            r.freeOnError = c;
            c->Request("Nothing", r.Cb());
            c->Request("Nothing", r.Cb());
            break;
        case kLost: // the held request fails first, then the box frees the conversation
            r.freeOnLost = c;
            c->Request("Run Mode", r.Cb());
            // Lets the request reach the server and be held first, so that ending the conversation
            // has an open request to fail.
            Pump();
            server.Terminate();
            break;
        }
        Pump();
        EXPECT_EQ(r.freeOnReply, nullptr);
        EXPECT_EQ(r.freeOnError, nullptr);
        EXPECT_EQ(r.freeOnLost, nullptr);
        // In the reply case the first request answers and the second is dropped with the
        // conversation. In the lost case the held request fails once. In the error case the
        // handler frees the conversation before any callback runs.
        EXPECT_EQ(r.replies.size(), k.hook == kError ? 0u : 1u);
        EXPECT_EQ(mgr->ConversationCount(), 0);
    }
    // The loop's recorders are gone, so the manager must not keep events that point at them.
    mgr->SetOnError(TDdeErrorEvent());
    mgr->SetOnConnectionLost(TDdeMgrEvent(&rec, &Recorder::OnLost));
}

TEST_F(DdeClient, NamesOverTheLimitAndUnknownCodes)
{
    // One character more than the 255 that a DDE string handle can hold.
    std::string longName(256, 'n');
    TBADdeClientConv c;
    EXPECT_FALSE(c.Connect(longName, kTopic));
    EXPECT_FALSE(c.Connect(kService, longName));
    ASSERT_TRUE(c.Connect(kService, kTopic));
    EXPECT_THROW(c.Request(longName, rec.Cb()), EDdeError);
    EXPECT_THROW(c.StartAdvise(longName, rec.Cb()), EDdeError);
    EXPECT_THROW(c.Poke(longName, "1", rec.Cb()), EDdeError);
    EXPECT_THROW(c.PokeSync(longName, "1"), EDdeError);
    // A name that is turned down must throw before an entry is made, or one would stay pending for
    // ever.
    EXPECT_EQ(c.PendingCount(), 0);
    EXPECT_EQ(c.AdviseCount(), 0);

    struct Code {
        ddeml::UINT code;
        const char* text;
    } codes[] = {
        {ddeml::DMLERR_NO_ERROR, "No error found."},
        {ddeml::DMLERR_ADVACKTIMEOUT, "Start advise ack timeout."},
        {ddeml::DMLERR_NO_CONV_ESTABLISHED, "No conversation was established."},
        {ddeml::DMLERR_REENTRANCY, "Re entrancy."},
        {ddeml::DMLERR_SERVER_DIED, "Server died."},
        {ddeml::DMLERR_UNFOUND_QUEUE_ID, "Unfound queue id."},
        {0x4012, "Error code not in list of error values."},
        {1, "Error code not in list of error values."},
    };
    for (const auto& k : codes) {
        EXPECT_EQ(DdeErrorText(k.code), k.text) << k.code;
    }

    struct Kind {
        ddeml::UINT type;
        const char* kind;
    } kinds[] = {
        {ddeml::XTYP_ADVSTART, "Start Advise"},
        {ddeml::XTYP_ADVSTART | ddeml::XTYPF_ACKREQ, "Start Advise"},
        {ddeml::XTYP_REQUEST, "Request"},
        {ddeml::XTYP_EXECUTE, "Execute"},
        {ddeml::XTYP_POKE, "Poke"},
        {ddeml::XTYP_ADVSTOP, "Stop Advise"},
        {ddeml::XTYP_ADVDATA, "?"},
        {0, "?"},
    };
    for (const auto& k : kinds) {
        EXPECT_EQ(DdeTransactionKind(k.type), k.kind) << k.type;
    }
}

TEST_F(DdeClient, ExceptionsFromCallbacksStayInTheLibrary)
{
    TBADdeClientConv& c = Connected();
    // A reply callback's goes to the application's handler: an error box.
    c.Request("Run Mode", TDdeReplyEvent(&rec, &Recorder::OnReplyThrow));
    dialogs.Answer(vcl::mrOk);
    // The handler throws while a message is being handled. If the exception got out of the
    // callback, it would pass through the message loop and end up here.
    EXPECT_NO_THROW(Pump());
    ASSERT_EQ(dialogs.log.size(), 1u);
    EXPECT_EQ(dialogs.log[0].text, "Handler failed.");
    // An advise callback's is swallowed and the data acknowledged negatively.
    c.StartAdvise("Temp.Ctrl.Gain", TDdeReplyEvent(&rec, &Recorder::OnReplyThrow));
    Pump();
    server.SendAdvise("Temp.Ctrl.Gain", "1");
    EXPECT_NO_THROW(Pump());
    EXPECT_EQ(server.negativeAdviseAcks, 1);
    // Still 1: the failing advise callback opened no further box.
    EXPECT_EQ(dialogs.log.size(), 1u);
}

TEST_F(DdeClient, DisconnectFailsWhatWasStillOut)
{
    server.Hold("Run Mode");
    TBADdeClientConv& c = Connected();
    c.Request("Run Mode", rec.Cb());
    c.StartAdvise("Temp.Ctrl.Gain", rec.Cb());
    Pump();
    // No Pump follows, because the callbacks run inside Disconnect itself. Afterwards nothing is
    // pending and no advise loop is left.
    c.Disconnect();
    ASSERT_EQ(rec.replies.size(), 2u);
    EXPECT_EQ(rec.replies[0].error, "No conversation was established.");
    EXPECT_EQ(rec.replies[1].error, "No conversation was established.");
    EXPECT_TRUE(rec.journal.empty()) << "ending it ourselves is no lost connection";
    EXPECT_EQ(c.PendingCount() + c.AdviseCount(), 0);
}

TEST_F(DdeClient, DestructionNeverThrowsEvenWhenTheManagerWentFirst)
{
    server.Hold("Run Mode");
    TBADdeClientConv& c = Connected();
    c.Request("Run Mode", rec.Cb());
    c.StartAdvise("Temp.Ctrl.Gain", rec.Cb());
    Pump();
    mgr.reset(); // the conversation's abandon and disconnect now fail
    EXPECT_NO_THROW(conv.reset());
    Pump();
    // A conversation that is being destroyed calls none of its callbacks, even when it can no
    // longer end its transactions properly.
    EXPECT_TRUE(rec.replies.empty());
}

namespace {

// A manager whose data handles cannot be made.
class NoDataMgr : public TBADdeMgr {
protected:
    // A zero handle is how DDEML reports that the data could not be stored.
    ddeml::HDDEDATA CreateDataHandle(const char*, ddeml::DWORD, ddeml::HSZ) override { return 0; }
};

} // namespace

TEST_F(DdeClient, PokesRaiseWhenNoDataHandleCanBeMade)
{
    // The fixture's manager goes first and the failing one takes its place. TearDown then finds
    // both of its pointers empty, which is harmless.
    mgr.reset();
    auto failing = std::make_unique<NoDataMgr>();
    SetDdeManager(failing.get());
    {
        // The inner block ends the conversation while its manager still exists.
        TBADdeClientConv c;
        ASSERT_TRUE(c.Connect(kService, kTopic));
        EXPECT_THROW(c.Poke("Run Mode", "1", rec.Cb()), EDdeError);
        EXPECT_THROW(c.PokeSync("Run Mode", "1"), EDdeError);
        EXPECT_THROW(c.Execute("Reset", rec.Cb()), EDdeError);
        // Each call throws before it leaves an entry behind or sends anything, so even after a
        // Pump the server has seen no poke.
        EXPECT_EQ(c.PendingCount(), 0);
        Pump();
        EXPECT_TRUE(server.pokes.empty());
    }
    Pump();
    failing.reset();
}
