// The DDE management library as a client, against the raw-message server of another process.

#include "platform/ddeml/ddeml.h"
#include "tests/support/childprocess.h"
#include "tests/platform/win/ddepeer/ddepeer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <sstream>

using namespace ddeml;
using ddepeer::LiveCounts;
using testsupport::ChildProcess;

// Declared outside the unnamed namespace, since inside it the name would mean a separate variable
// of this file alone.
extern std::string g_sessionDir;

namespace {

// A copy of one callback, kept so that the test can examine it after the callback has returned.
struct Event {
    UINT type;
    HSZ item;
    std::string text;
    // Compared with zero only; the contents are copied to text while the callback runs.
    HDDEDATA data;
    ULONG_PTR id;
    UINT transactionType; // asked of the library inside the completion callback
};

// The library reports through a callback, which stores each event in a queue; Next pumps messages
// and takes events from that queue. The server process starts with the fixture's members, before
// SetUp.
class DdemlClient : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Taken before this client opens a conversation, so that a test can later see whether
        // everything was given back.
        baseline = LiveCounts();
        std::string line;
        // The server must have announced itself before a test connects, or nobody would answer the
        // initiate.
        ASSERT_TRUE(child.ReadLine(&line));
        ASSERT_EQ(line.rfind("ready", 0), 0u);
        ASSERT_EQ(DdeInitialize(
                      &inst,
                      [this](UINT type, UINT, HCONV conv, HSZ, HSZ item, HDDEDATA data, ULONG_PTR id,
                             ULONG_PTR) -> HDDEDATA {
                          Event e{type, item, {}, data, id, 0};
                          CONVINFO ci;
                          // The transaction is looked up by its id while its completion is being
                          // reported. For other event types transactionType stays 0.
                          if (type == XTYP_XACT_COMPLETE && DdeQueryConvInfo(conv, static_cast<DWORD>(id), &ci) != 0) {
                              e.transactionType = ci.wType;
                          }
                          DWORD size = 0;
                          if (BYTE* p = DdeAccessData(data, &size)) {
                              // The length is bounded by the block's size, so data without a
                              // closing zero is not read past its end.
                              e.text.assign(reinterpret_cast<const char*>(p),
                                            strnlen(reinterpret_cast<const char*>(p), size));
                              DdeUnaccessData(data);
                          }
                          events.push_back(e);
                          // Advise notices get the answer the test has chosen; everything else is
                          // acknowledged.
                          return type == XTYP_ADVDATA ? adviseAnswer : DDE_FACK;
                      },
                      APPCMD_CLIENTONLY, 0),
                  DMLERR_NO_ERROR);
    }

    void TearDown() override
    {
        // The client goes first, while the server still runs and can answer; then the server is
        // asked to close and waited for.
        DdeUninitialize(inst);
        win::PostMessage(win::FindWindow("QbPeerServer"), win::WM_CLOSE, 0, 0);
        child.Wait();
    }

    // Dispatches until an event of that type arrives (5 s at most).
    bool Next(UINT type, Event* out)
    {
        auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        for (;;) {
            // The oldest event of the type is taken and the others stay queued. Tests may
            // therefore ask for two types in either order, whichever arrived first.
            for (auto it = events.begin(); it != events.end(); ++it) {
                if (it->type == type) {
                    *out = *it;
                    events.erase(it);
                    return true;
                }
            }
            if (std::chrono::steady_clock::now() > until) {
                return false;
            }
            // Waiting in slices of 20 ms keeps the deadline in view even when no message comes.
            win::MsgWaitForMultipleObjects(0, nullptr, false, 20);
            win::PumpMessages();
        }
    }

    // Each call takes a reference that the test has to give back with DdeFreeStringHandle.
    HSZ Str(const char* s) { return DdeCreateStringHandle(inst, s, CP_WINANSI); }

    ChildProcess child{QB_TEST_PEER, {g_sessionDir, "QbDdemlService"}};
    DWORD inst = 0;
    std::vector<Event> events;
    HDDEDATA adviseAnswer = DDE_FACK;
    ddepeer::Counts baseline;
};

} // namespace

TEST_F(DdemlClient, TalksToARawServerInAnotherProcess)
{
    HSZ service = Str("QbDdemlService");
    HSZ topic = Str("Data");
    HSZ none = Str("NoSuchService");
    // No server owns this name, so the connection fails and leaves its reason in the last error.
    EXPECT_EQ(DdeConnect(inst, none, topic, nullptr), 0u);
    EXPECT_EQ(DdeGetLastError(inst), DMLERR_NO_CONV_ESTABLISHED);
    CONVCONTEXT cc;
    HCONV conv = DdeConnect(inst, service, topic, &cc);
    ASSERT_NE(conv, 0u);

    // Asynchronous request: completion with the text; the info names the transaction.
    HSZ value = Str("Value");
    DWORD id = 0;
    // For an asynchronous transaction, 1 means only that it was started. The outcome comes later
    // as a completion event carrying the same id.
    ASSERT_EQ(DdeClientTransaction(nullptr, 0, conv, value, win::CF_TEXT, XTYP_REQUEST, TIMEOUT_ASYNC, &id), 1u);
    Event e;
    ASSERT_TRUE(Next(XTYP_XACT_COMPLETE, &e));
    EXPECT_EQ(e.id, id);
    EXPECT_EQ(e.text, "0");
    EXPECT_EQ(e.item, value);
    EXPECT_EQ(e.transactionType, XTYP_REQUEST);

    // An unknown item: the completion carries no data.
    HSZ unknown = Str("Nothing");
    ASSERT_EQ(DdeClientTransaction(nullptr, 0, conv, unknown, win::CF_TEXT, XTYP_REQUEST, TIMEOUT_ASYNC, &id), 1u);
    ASSERT_TRUE(Next(XTYP_XACT_COMPLETE, &e));
    EXPECT_EQ(e.data, 0u);

    // Hot link advised in capitals; the server sends its own spelling, found all the same.
    HSZ upper = Str("VALUE");
    EXPECT_EQ(upper, value) << "string handles compare without regard to case";
    // With XTYPF_ACKREQ the server expects an answer to each update, which is the value the
    // callback returns. The current value "0" follows the completion as a first update.
    ASSERT_EQ(DdeClientTransaction(nullptr, 0, conv, upper, win::CF_TEXT, XTYP_ADVSTART | XTYPF_ACKREQ, TIMEOUT_ASYNC,
                                   &id),
              1u);
    ASSERT_TRUE(Next(XTYP_XACT_COMPLETE, &e));
    EXPECT_NE(e.data, 0u);
    EXPECT_EQ(e.transactionType, XTYP_ADVSTART);
    ASSERT_TRUE(Next(XTYP_ADVDATA, &e));
    EXPECT_EQ(e.text, "0");
    EXPECT_EQ(e.item, upper);

    // Synchronous poke: answered inside its own loop; the new value is advised.
    const char seven[] = "7";
    // The size is 2, as sizeof counts the closing zero. The update caused by the poke may arrive
    // during the call or after it; Next finds it either way.
    EXPECT_EQ(DdeClientTransaction(reinterpret_cast<const BYTE*>(seven), sizeof seven, conv, value, win::CF_TEXT,
                                   XTYP_POKE, 5000, nullptr),
              1u);
    ASSERT_TRUE(Next(XTYP_ADVDATA, &e));
    EXPECT_EQ(e.text, "7");

    // Execute through a data handle, refused and accepted.
    const char bad[] = "Nonsense";
    // In this overload the handle stands in for the pointer and length.
    HDDEDATA cmd = DdeCreateDataHandle(inst, reinterpret_cast<const BYTE*>(bad), sizeof bad, 0, 0, win::CF_TEXT, 0);
    ASSERT_EQ(DdeClientTransaction(cmd, conv, 0, 0, XTYP_EXECUTE, TIMEOUT_ASYNC, &id), 1u);
    ASSERT_TRUE(Next(XTYP_XACT_COMPLETE, &e));
    EXPECT_EQ(e.data, 0u);
    const char bump[] = "Bump";
    ASSERT_EQ(DdeClientTransaction(reinterpret_cast<const BYTE*>(bump), sizeof bump, conv, 0, 0, XTYP_EXECUTE,
                                   TIMEOUT_ASYNC, &id),
              1u);
    ASSERT_TRUE(Next(XTYP_XACT_COMPLETE, &e));
    EXPECT_NE(e.data, 0u);
    ASSERT_TRUE(Next(XTYP_ADVDATA, &e));
    EXPECT_EQ(e.text, "8");

    // A refused advise notice is acknowledged negatively, and its block is freed all the same.
    adviseAnswer = DDE_FNOTPROCESSED;
    ASSERT_EQ(DdeClientTransaction(reinterpret_cast<const BYTE*>(bump), sizeof bump, conv, 0, 0, XTYP_EXECUTE,
                                   TIMEOUT_ASYNC, &id),
              1u);
    ASSERT_TRUE(Next(XTYP_ADVDATA, &e));
    EXPECT_EQ(e.text, "9");
    ASSERT_TRUE(Next(XTYP_XACT_COMPLETE, &e));

    ASSERT_EQ(DdeClientTransaction(nullptr, 0, conv, value, win::CF_TEXT, XTYP_ADVSTOP, TIMEOUT_ASYNC, &id), 1u);
    ASSERT_TRUE(Next(XTYP_XACT_COMPLETE, &e));
    EXPECT_TRUE(DdeDisconnect(conv));
    // The handle is dead after the first call, so a second disconnect and a new transaction both
    // fail.
    EXPECT_FALSE(DdeDisconnect(conv));
    EXPECT_EQ(DdeClientTransaction(nullptr, 0, conv, value, win::CF_TEXT, XTYP_REQUEST, TIMEOUT_ASYNC, &id), 0u);
    EXPECT_EQ(DdeGetLastError(inst), DMLERR_NO_CONV_ESTABLISHED);

    // Once the server has answered the terminate, nothing of the conversation is left.
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    // The server's answer to the terminate comes as a message, so the counts settle only while
    // messages are pumped.
    while (LiveCounts() != baseline && std::chrono::steady_clock::now() < until) {
        win::MsgWaitForMultipleObjects(0, nullptr, false, 10);
        win::PumpMessages();
    }
    // The string handles are still held here, so they must add nothing to the counts.
    EXPECT_EQ(LiveCounts(), baseline);
    // value and upper are equal but were created by two calls, so the handle is freed twice to
    // drop both references.
    for (HSZ h : {service, topic, none, value, unknown, upper}) {
        DdeFreeStringHandle(inst, h);
    }
}

TEST_F(DdemlClient, AServerThatDiesEndsTheConversation)
{
    HSZ service = Str("QbDdemlService");
    HSZ topic = Str("Data");
    HCONV conv = DdeConnect(inst, service, topic, nullptr);
    ASSERT_NE(conv, 0u);
    // A killed process sends no terminate message, so the library has to notice the loss by itself
    // and report the disconnect.
    child.Kill();
    Event e;
    ASSERT_TRUE(Next(XTYP_DISCONNECT, &e));
    DWORD id = 0;
    HSZ value = Str("Value");
    EXPECT_EQ(DdeClientTransaction(nullptr, 0, conv, value, win::CF_TEXT, XTYP_REQUEST, TIMEOUT_ASYNC, &id), 0u);
    for (HSZ h : {service, topic, value}) {
        DdeFreeStringHandle(inst, h);
    }
}
