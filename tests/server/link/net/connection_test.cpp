/*
 * Checks the link protocol of a Connection by comparing each frame it writes, and each callback it
 * makes, with a script. A script mixes expected frames, replies from the control, line-free events
 * and elapsed milliseconds; it is often loaded before the exchanges are submitted, and running the
 * line again carries on from where it waited. The tests rest on a few shared rules: the first data
 * request after a connect has sequence 1, numbers wrap at twice the window, and replies complete
 * exchanges in sending order. Credit is the agreed message size less the bytes in flight. A
 * request unanswered for 1500 ms is resent until its retries are used up, which stops the
 * connection until Retry or Abort.
 */
#include "tests/server/link/net/connection_fixture.h"

namespace linktest {
namespace {

Bytes Data(std::uint8_t code, std::uint8_t n) { return {code, n}; }

TEST_F(ConnectionTest, ConnectsPointToPointAndTakesWindowAndSize)
{
    Make();
    EXPECT_EQ(conn->GetLinkState(), Connection::NotConnected);
    Run({Master(ConnectRequest(), "connect")});
    conn->Connect(&connectDone);
    EXPECT_EQ(conn->GetLinkState(), Connection::ConnectSent);
    // The connect request draws on the credit too: 256 less its 2 bytes. The reply then replaces
    // the limit, giving 300 with nothing in flight.
    EXPECT_EQ(conn->GetCredit(), 254);
    Run({Peer(ConnectReply(3, 300))});
    ExpectFinished();
    EXPECT_EQ(conn->GetLinkState(), Connection::Connected);
    EXPECT_EQ(conn->GetWindow(), 3);
    EXPECT_EQ(conn->GetModulus(), 6);
    EXPECT_EQ(conn->GetMaxMessage(), 300);
    EXPECT_EQ(conn->GetCredit(), 300);
    EXPECT_EQ(connectDones, 1);
    EXPECT_EQ(Counters(), (std::vector<std::uint32_t>{0, 0, 0, 0})); // the connect request is not counted
    EXPECT_FALSE(conn->HasPendingExchanges());
}

TEST_F(ConnectionTest, MultidropFramesCarryTheAddress)
{
    Connected(1, 256, 3);
    std::string name;
    EXPECT_EQ(conn->GetName(name), "[3]");
    // The expected frame is built with address 3, so a request written without the address would
    // not match.
    Run({Master(Request(1, {0x20, 0x01}, 3))});
    Submit({0x20, 0x01});
    Run({Peer(Reply(1, {0x00}, 3))});
    ExpectFinished();
    EXPECT_EQ(log, (std::vector<std::string>{"r1 replied 00"}));
    EXPECT_EQ(PointToPointConnection().GetName(), "");
}

TEST_F(ConnectionTest, SequenceNumbersRunModuloTwiceTheWindow)
{
    // Each count is larger than twice its window, so the numbers wrap in every case: 4 over 2, 8
    // over 6 and 20 over 16.
    const struct {
        std::uint8_t window;
        int requests;
    } cases[] = {{1, 4}, {3, 8}, {8, 20}};
    for (const auto& c : cases) {
        Connected(c.window);
        std::vector<Bytes> data;
        for (int i = 0; i < c.requests; ++i)
            data.push_back(Data(0x21, static_cast<std::uint8_t>(i)));
        // With a window of 3 the requests get 1, 2, 3, 4, 5, 0, 1, 2: request index 5 gives (5 +
        // 1) % 6 = 0.
        auto seq = [&](int i) { return static_cast<std::uint8_t>((i + 1) % (2 * c.window)); };
        // Fill the window: one request per free line, then nothing more.
        std::vector<Step> fill{Master(Request(seq(0), data[0]))};
        for (int i = 1; i < c.window; ++i) {
            fill.push_back(Free());
            fill.push_back(Master(Request(seq(i), data[i])));
        }
        // This last free line comes with the window full, so it must not bring out another
        // request.
        fill.push_back(Free());
        net.line.Script(fill);
        for (int i = 0; i < c.requests; ++i)
            Submit(data[i]);
        net.line.Run();
        EXPECT_EQ(conn->GetInFlightCount(), c.window);
        // Each reply frees a slot for the next request.
        std::vector<Step> rest;
        // With a window of 3, the reply to index 0 lets index 3 go out with sequence 4. The last W
        // replies have no request left to release, hence the bound check.
        for (int i = 0; i < c.requests; ++i) {
            rest.push_back(Peer(Reply(seq(i), {0x00, static_cast<std::uint8_t>(i)})));
            if (i + c.window < c.requests)
                rest.push_back(Master(Request(seq(i + c.window), data[i + c.window])));
        }
        Run(rest);
        ExpectFinished();
        ASSERT_EQ(log.size(), static_cast<std::size_t>(c.requests)) << "W=" << int(c.window);
        for (int i = 0; i < c.requests; ++i)
            EXPECT_EQ(requests[i]->reply, (Bytes{0x00, static_cast<std::uint8_t>(i)})) << i;
        EXPECT_EQ(Counters()[0], static_cast<std::uint32_t>(c.requests));
        // The next case indexes requests from 0 again; Connected() clears only the log.
        requests.clear();
    }
}

TEST_F(ConnectionTest, LaterRepliesAreHeldUntilTheFirstCompletesAllInOrder)
{
    // Reply 2 overtaking reply 1 is taken as the loss of reply 1, so request 1 is resent at once,
    // without waiting for a time-out.
    Connected(3);
    Run({Master(Request(1, {0x21, 1})), Free(), Master(Request(2, {0x21, 2})), Free(), Master(Request(3, {0x21, 3})),
         Peer(Reply(2, {0xB2})), Master(Request(1, {0x21, 1}), "reply 1 taken as lost: resent"),
         Peer(Reply(3, {0xB3}))});
    Submit({0x21, 1});
    Submit({0x21, 2});
    Submit({0x21, 3});
    net.line.Run();
    // Replies 2 and 3 are already here, but their owners hear nothing until request 1 completes.
    EXPECT_TRUE(log.empty());
    Run({Peer(Reply(1, {0xB1}))});
    ExpectFinished();
    EXPECT_EQ(log, (std::vector<std::string>{"r1 replied b1", "r2 replied b2", "r3 replied b3"}));
    // Reply 3 left the control before it saw the resend, so it is no second loss of reply 1.
    EXPECT_EQ(conn->GetMode(), Connection::Running);
    EXPECT_EQ(errors, 0);
    // Three requests and one resend; the resend caused by an overtaking reply counts as neither
    // garbled, refused nor timed out.
    EXPECT_EQ(Counters(), (std::vector<std::uint32_t>{4, 0, 0, 0}));
    EXPECT_EQ(conn->GetCredit(), 256);
    // The control's answer to the resend finds nothing in flight.
    Run({Peer(Reply(1, {0xB1}))});
    EXPECT_EQ(log.size(), 3u);
}

TEST_F(ConnectionTest, OutOfOrderReplyAfterTheResendIsANewLoss)
{
    // Unlike the test before, request 3 is first sent after the resend of request 1. Its reply
    // overtaking reply 1 therefore shows that the resend was lost as well.
    Connected(3);
    Run({Master(Request(1, {0x21, 1})), Free(), Master(Request(2, {0x21, 2})), Peer(Reply(2, {0xB2})),
         Master(Request(1, {0x21, 1}), "resend"), Free(), Master(Request(3, {0x21, 3})), Peer(Reply(3, {0xB3}))});
    Submit({0x21, 1});
    Submit({0x21, 2});
    Submit({0x21, 3});
    net.line.Run();
    ExpectFinished();
    EXPECT_EQ(conn->GetMode(), Connection::Stopped); // the one retry of request 1 is used up
    EXPECT_EQ(errors, 1);
    EXPECT_TRUE(log == (std::vector<std::string>{"error 2"}));
}

TEST_F(ConnectionTest, GarbledReplyRetransmitsTheOldest)
{
    // The sequence number in a garbled frame cannot be relied on, so the connection resends the
    // oldest request, 1, although the frame was meant for request 2.
    Connected(2);
    Run({Master(Request(1, {0x21, 1})), Free(), Master(Request(2, {0x21, 2})),
         Peer(Garbled(Reply(2, {0xB2})), "garbled, meant for request 2"),
         Master(Request(1, {0x21, 1}), "oldest resent"), Peer(Reply(1, {0xB1})), Peer(Reply(2, {0xB2}))});
    Submit({0x21, 1});
    Submit({0x21, 2});
    net.line.Run();
    ExpectFinished();
    EXPECT_EQ(log, (std::vector<std::string>{"r1 replied b1", "r2 replied b2"}));
    EXPECT_EQ(Counters(), (std::vector<std::uint32_t>{3, 1, 0, 0}));
}

TEST_F(ConnectionTest, LastFailureDecidesTheStateReported)
{
    const struct {
        const char* name;
        Bytes peer;
        std::uint32_t state;
        std::vector<std::uint32_t> counters;
    } cases[] = {
        {"garbled", Garbled(Reply(1, {0})), Exchange::Garbled, {1, 1, 0, 0}},
        {"negative", Nak(1), Exchange::Refused, {1, 0, 1, 0}},
        {"negative all", NakAll(1), Exchange::Refused, {1, 0, 1, 0}},
    };
    for (const auto& c : cases) {
        Connected(1);
        // Without retries the first failure stops the connection, so the state passed to the error
        // callback is the one that this failure set.
        conn->SetRetries(0);
        // The fixture's count runs on through all cases, while each case expects exactly one
        // error.
        errors = 0;
        Run({Master(Request(1, {0x21})), Peer(c.peer)});
        Submit({0x21});
        net.line.Run();
        ExpectFinished();
        EXPECT_EQ(conn->GetMode(), Connection::Stopped) << c.name;
        EXPECT_EQ(errors, 1) << c.name;
        EXPECT_EQ(failedState, c.state) << c.name;
        EXPECT_EQ(Counters(), c.counters) << c.name;
        // A stopped connection has not completed the exchange yet; that is left to a later Retry
        // or Abort.
        EXPECT_EQ(requests.back()->completions, 0) << c.name;
        requests.clear();
    }
}

TEST_F(ConnectionTest, NegativeReplyResendsTheRequestItNames)
{
    // The negative reply names sequence 2, so request 2 goes again and the older request 1 is left
    // alone to wait for its reply.
    Connected(2);
    Run({Master(Request(1, {0x21, 1})), Free(), Master(Request(2, {0x21, 2})), Peer(Nak(2)),
         Master(Request(2, {0x21, 2}), "resent"), Peer(Reply(1, {1})), Peer(Reply(2, {2}))});
    Submit({0x21, 1});
    Submit({0x21, 2});
    net.line.Run();
    ExpectFinished();
    EXPECT_EQ(log, (std::vector<std::string>{"r1 replied 01", "r2 replied 02"}));
    EXPECT_EQ(Counters(), (std::vector<std::uint32_t>{3, 0, 1, 0}));
}

TEST_F(ConnectionTest, NegativeAllWithThreeInFlightCountsThreeResends)
{
    // One negative-all frame makes every request in flight go again, oldest first. Each counts as
    // sent and as refused, so the counters read 3 + 3 = 6 sent and 3 refused.
    Connected(3);
    Run({Master(Request(1, {0x21, 1})), Free(), Master(Request(2, {0x21, 2})), Free(), Master(Request(3, {0x21, 3})),
         Peer(NakAll(1)), Master(Request(1, {0x21, 1})), Master(Request(2, {0x21, 2})), Master(Request(3, {0x21, 3})),
         Peer(Reply(1, {1})), Peer(Reply(2, {2})), Peer(Reply(3, {3}))});
    Submit({0x21, 1});
    Submit({0x21, 2});
    Submit({0x21, 3});
    net.line.Run();
    ExpectFinished();
    EXPECT_EQ(Counters(), (std::vector<std::uint32_t>{6, 0, 3, 0}));
    EXPECT_EQ(log.size(), 3u);
}

TEST_F(ConnectionTest, TimeOutsRetryThenStopWithOneErrorCallback)
{
    // 1499 ms must not trigger anything and the next 1 ms must. The resend starts the time again,
    // so the second time-out also needs the full 1500 ms. The final 5000 ms fall on a stopped
    // connection and must add neither a time-out nor an error.
    Connected(1);
    Run({Master(Request(1, {0x21})), Tick(1499), Tick(1), Master(Request(1, {0x21}), "resent after 1500 ms"),
         Tick(1499), Tick(1), Tick(5000)});
    ExchangeRecord& r = Submit({0x21});
    net.line.Run();
    ExpectFinished();
    EXPECT_EQ(conn->GetMode(), Connection::Stopped);
    EXPECT_EQ(errors, 1);
    EXPECT_EQ(failedState, Exchange::Queued);
    EXPECT_EQ(r.completions, 0);
    EXPECT_EQ(Counters(), (std::vector<std::uint32_t>{2, 0, 0, 2}));

    // Retry: fresh retries, the request goes again, the connection runs.
    Run({Master(Request(1, {0x21}), "retry"), Tick(1500), Master(Request(1, {0x21}), "retried again"),
         Peer(Reply(1, {0x00}))});
    // Retry restores the retries: the next time-out leads to a resend, where a used-up count would
    // have stopped the connection again.
    conn->Retry();
    net.line.Run();
    ExpectFinished();
    EXPECT_EQ(conn->GetMode(), Connection::Running);
    EXPECT_EQ(r.completions, 1);
    EXPECT_EQ(errors, 1);
}

TEST_F(ConnectionTest, RequestOfTheMaximumSizePassesOneMoreRaises)
{
    Connected(1, 16);
    // 16 bytes equal both the largest message and the whole credit, so the request may go as long
    // as nothing else is in flight.
    const Bytes exact(16, 0x44);
    Run({Master(Request(1, exact))});
    Submit(exact);
    ExpectFinished();
    ExchangeRecord& tooLong = Add(Bytes(17, 0x44));
    try {
        conn->Submit(&tooLong.exchange, false);
        ADD_FAILURE() << "no exception";
    } catch (const NetException& e) {
        EXPECT_EQ(e.GetMessageId(), 37015u);
    }
    // The size is checked before the exchange is taken over: it keeps its New state and is not
    // queued, so it still belongs to the caller alone.
    EXPECT_EQ(tooLong.exchange.GetState(), Exchange::New);
    EXPECT_EQ(conn->GetQueuedCount(), 0u);
}

TEST_F(ConnectionTest, ConnectReplyIsCheckedBeforeUse)
{
    // A window from 1 to 8 is accepted, and the data must hold at least three bytes. The modulus
    // in the failing rows is not read.
    const struct {
        const char* name;
        Bytes data;
        bool ok;
        std::uint8_t modulus;
    } cases[] = {
        {"W 1", {1, 0x01, 0x00}, true, 2},
        {"W 8", {8, 0x01, 0x00}, true, 16},
        {"W 0", {0, 0x01, 0x00}, false, 0},
        {"W 9", {9, 0x01, 0x00}, false, 0},
        {"W 255", {255, 0x01, 0x00}, false, 0},
        {"short", {1, 0x01}, false, 0},
        {"empty", {}, false, 0},
    };
    for (const auto& c : cases) {
        Make();
        connectDones = 0;
        Run({Master(ConnectRequest())});
        conn->Connect(&connectDone);
        // Loading the script is kept apart from running it because a bad reply throws out of Run.
        net.line.Script({Peer(Frame(0x60, c.data))});
        if (c.ok) {
            net.line.Run();
            EXPECT_EQ(conn->GetLinkState(), Connection::Connected) << c.name;
            EXPECT_EQ(conn->GetModulus(), c.modulus) << c.name;
        } else {
            try {
                net.line.Run();
                ADD_FAILURE() << c.name << ": no exception";
            } catch (const NetException& e) {
                EXPECT_EQ(e.GetMessageId(), 37014u) << c.name;
            }
            EXPECT_EQ(conn->GetLinkState(), Connection::NotConnected) << c.name;
            EXPECT_EQ(conn->GetModulus(), 2) << c.name; // unchanged
        }
        // The connect callback comes exactly once for a refused reply too, so whoever waits for
        // the connect is told even when the exception goes elsewhere.
        EXPECT_EQ(connectDones, 1) << c.name;
        ExpectFinished();
    }
}

TEST_F(ConnectionTest, ConnectReplyOutsideTheConnectIsIgnored)
{
    // No connect is under way when this reply arrives, so its window of 4 and size of 99 must not
    // replace the agreed values.
    Connected(1);
    Run({Peer(ConnectReply(4, 99))});
    EXPECT_EQ(conn->GetWindow(), 1);
    EXPECT_EQ(conn->GetMaxMessage(), 256);
    EXPECT_EQ(connectDones, 1);
}

TEST_F(ConnectionTest, ReconnectKeepsDataInFlightAndItsCredit)
{
    Connected(3);
    const Bytes a(10, 0x0A), b(10, 0x0B), c(4, 0x0C);
    Run({Master(Request(1, a)), Free(), Master(Request(2, b)), Master(ConnectRequest(), "reconnect")});
    Submit(a);
    Submit(b);
    net.line.Run();
    conn->Connect(&connectDone);
    Run({Peer(ConnectReply(3, 100))});
    EXPECT_EQ(conn->GetLinkState(), Connection::Connected);
    EXPECT_EQ(conn->GetInFlightCount(), 2u); // the connect reply removed only its own request
    // The new size is 100, and the two requests of 10 bytes are still in flight: 100 - 20 = 80.
    // Setting the credit to the full 100 would let too many bytes out.
    EXPECT_EQ(conn->GetCredit(), 80);
    // A new request would carry sequence 1, still held by request a: it waits.
    Run({Free()});
    // Window and credit would both allow this request, with 2 of 3 slots used and 4 bytes against
    // 80. Only the sequence number holds it back, since numbering began at 1 again with the
    // reconnect and two requests with the same number could not be told apart.
    Submit(c);
    EXPECT_EQ(conn->GetQueuedCount(), 1u);
    Run({Peer(Reply(1, {0xA1})), Master(Request(1, c), "now free"), Peer(Reply(2, {0xB2})), Peer(Reply(1, {0xC1}))});
    ExpectFinished();
    EXPECT_EQ(log, (std::vector<std::string>{"connect done 3", "r1 replied a1", "r2 replied b2", "r3 replied c1"}));
    EXPECT_EQ(conn->GetCredit(), 100);
}

TEST_F(ConnectionTest, FailedWriteIsRetriedByTheTimeOut)
{
    // The write fails once by its result and once by an exception; the connection must end up in
    // the same state both ways.
    for (bool throws : {false, true}) {
        Connected(1);
        if (throws)
            net.line.ThrowOnNextFlush([] { ThrowNetException(37059); });
        else
            net.line.FailNextFlush();
        ExchangeRecord& r = Add({0x21});
        // The exception reaches the caller although the connection has kept the exchange. The
        // caller must not submit it again or destroy it as if it had been turned down.
        if (throws)
            EXPECT_THROW(conn->Submit(&r.exchange, false), NetException);
        else
            conn->Submit(&r.exchange, false);
        EXPECT_EQ(conn->GetInFlightCount(), 1u);
        // The byte stays charged, 256 - 1 = 255, because the request counts as in flight even
        // though its write failed. That is what lets the time-out find and resend it.
        EXPECT_EQ(conn->GetCredit(), 255);
        Run({Tick(1500), Master(Request(1, {0x21}), "resent"), Peer(Reply(1, {0x00}))});
        ExpectFinished();
        EXPECT_EQ(r.completions, 1);
        EXPECT_EQ(conn->GetCredit(), 256);
        requests.clear();
        log.clear();
    }
}

TEST_F(ConnectionTest, PriorityQueueGoesFirst)
{
    Connected(1);
    // Sequence numbers are given out on sending, not on submitting: the third exchange overtakes
    // the second and takes 0, and the second then gets 1.
    Run({Master(Request(1, {0x21, 1})), Peer(Reply(1, {1})), Master(Request(0, {0x21, 3}), "priority"),
         Peer(Reply(0, {3})), Master(Request(1, {0x21, 2})), Peer(Reply(1, {2}))});
    Submit({0x21, 1});
    Submit({0x21, 2});
    Submit({0x21, 3}, true);
    net.line.Run();
    ExpectFinished();
    EXPECT_EQ(log, (std::vector<std::string>{"r1 replied 01", "r3 replied 03", "r2 replied 02"}));
}

TEST_F(ConnectionTest, RequestWaitsForCredit)
{
    // The first request leaves 10 - 6 = 4 bytes, too few for the second, which waits although the
    // window of 3 still has room. The two free lines must not push it out; the reply gives back 6
    // bytes and does.
    Connected(3, 10);
    const Bytes six(6, 0x66);
    Run({Master(Request(1, six)), Free(), Free()});
    Submit(six);
    Submit(six);
    net.line.Run();
    EXPECT_EQ(conn->GetInFlightCount(), 1u);
    EXPECT_EQ(conn->GetCredit(), 4);
    Run({Peer(Reply(1, {1})), Master(Request(2, six)), Peer(Reply(2, {2}))});
    ExpectFinished();
    EXPECT_EQ(log.size(), 2u);
}

TEST_F(ConnectionTest, AbortOfAStoppedConnectionFailsEverythingInOrder)
{
    Connected(1);
    conn->SetRetries(0);
    Run({Master(Request(1, {0x21, 1})), Tick(1500)});
    Submit({0x21, 1});
    net.line.Run();
    ASSERT_EQ(conn->GetMode(), Connection::Stopped);
    // A stopped connection still accepts exchanges, but only queues them.
    Submit({0x21, 2});
    Submit({0x21, 3}, true);
    log.clear();
    conn->Abort();
    // Abort fails the request in flight first, then the priority queue, then the ordinary one, so
    // the third exchange comes before the second.
    EXPECT_EQ(log, (std::vector<std::string>{"r1 failed 2", "r3 failed 2", "r2 failed 2"}));
    EXPECT_EQ(conn->GetMode(), Connection::Aborted);
    EXPECT_FALSE(conn->HasPendingExchanges());
    EXPECT_EQ(conn->GetCredit(), 256);
    EXPECT_EQ(failures.failed, (std::vector<Connection*>{conn}));
    Submit({0x21, 4}); // an aborted connection sends nothing
    ExpectFinished();
}

TEST_F(ConnectionTest, AbortOfARunningConnectionKeepsItsQueue)
{
    Connected(1);
    Run({Master(Request(1, {0x21, 1}))});
    Submit({0x21, 1});
    Submit({0x21, 2});
    // Aborting a running connection only changes its mode and reports the failure. No exchange is
    // called back: one stays in flight and one queued, in contrast to the stopped case above.
    conn->Abort();
    EXPECT_TRUE(log.empty());
    EXPECT_EQ(conn->GetMode(), Connection::Aborted);
    EXPECT_EQ(conn->GetQueuedCount(), 1u);
    EXPECT_EQ(conn->GetInFlightCount(), 1u);
    EXPECT_EQ(failures.failed.size(), 1u);
    ExpectFinished();
}

TEST_F(ConnectionTest, AbortDuringConnectFailsTheConnect)
{
    Make();
    conn->SetRetries(0);
    Run({Master(ConnectRequest()), Tick(1500)});
    conn->Connect(&connectDone);
    net.line.Run();
    EXPECT_EQ(errors, 1);
    // The time-out has already stopped the connection, with the connect request unanswered. Abort
    // must still call the connect callback, with the link back at NotConnected, or its owner would
    // wait for ever.
    conn->Abort();
    EXPECT_EQ(log, (std::vector<std::string>{"error 2", "connect done 0"}));
    EXPECT_EQ(conn->GetLinkState(), Connection::NotConnected);
    ExpectFinished();
}

TEST_F(ConnectionTest, WithdrawnExchangesAreNeverCalledBack)
{
    Connected(2);
    Run({Master(Request(1, {0x21, 1})), Free(), Master(Request(2, {0x21, 2}))});
    ExchangeRecord& a = Submit({0x21, 1});
    ExchangeRecord& b = Submit({0x21, 2});
    ExchangeRecord& c = Submit({0x21, 3});
    net.line.Run();
    // The first exchange is already sent, so its request keeps its place and sequence number until
    // the reply comes, which then completes nobody. The third is still queued and simply leaves
    // the queue, so no frame for it appears in the script.
    conn->Withdraw(&a.exchange);
    conn->Withdraw(&c.exchange);
    EXPECT_EQ(conn->GetQueuedCount(), 0u);
    Run({Peer(Reply(1, {1})), Peer(Reply(2, {2}))});
    ExpectFinished();
    EXPECT_EQ(log, (std::vector<std::string>{"r2 replied 02"}));
    EXPECT_EQ(b.completions, 1);
    EXPECT_EQ(conn->GetCredit(), 256);

    // One answered out of order after being withdrawn leaves at once.
    Run({Master(Request(3, {0x21, 5})), Free(), Master(Request(0, {0x21, 6}))});
    ExchangeRecord& e = Submit({0x21, 5});
    ExchangeRecord& f = Submit({0x21, 6});
    net.line.Run();
    conn->Withdraw(&f.exchange);
    // The reply to the withdrawn request still counts as overtaking, so request 3 is resent.
    Run({Peer(Reply(0, {6})), Master(Request(3, {0x21, 5}), "oldest resent"), Peer(Reply(3, {5}))});
    EXPECT_EQ(f.completions, 0);
    EXPECT_EQ(e.completions, 1);
    EXPECT_FALSE(conn->HasPendingExchanges());
    log.clear();
    requests.clear();

    // One that runs out of retries after being withdrawn is dropped; the link keeps running.
    Run({Master(Request(1, {0x21, 4})), Tick(1500), Master(Request(1, {0x21, 4})), Tick(1500)});
    ExchangeRecord& d = Submit({0x21, 4});
    conn->Withdraw(&d.exchange);
    net.line.Run();
    ExpectFinished();
    EXPECT_EQ(conn->GetMode(), Connection::Running);
    EXPECT_EQ(errors, 0);
    EXPECT_FALSE(conn->HasPendingExchanges());
}

TEST_F(ConnectionTest, CountersResetAndPendingIsReported)
{
    Connected(1);
    Run({Master(Request(1, {0x21})), Tick(1500), Master(Request(1, {0x21})), Peer(Garbled(Reply(1, {0}))),
         Master(Request(1, {0x21}))});
    // Three retries cover both the time-out and the garbled reply, leaving the request in flight
    // after its third sending.
    conn->SetRetries(3);
    Submit({0x21});
    net.line.Run();
    EXPECT_TRUE(conn->HasPendingExchanges());
    EXPECT_EQ(Counters(), (std::vector<std::uint32_t>{3, 1, 0, 1}));
    conn->ResetCounters();
    EXPECT_EQ(Counters(), (std::vector<std::uint32_t>{0, 0, 0, 0}));
    ExpectFinished();
}

// A connection deleted by the callback it calls is not touched afterwards (the sanitizer build
// catches any use).
TEST_F(ConnectionTest, CallbacksMayDeleteTheConnection)
{
    // The connection is deleted from inside its own handling of the connect reply.
    deleteOnCallback = true;
    Make();
    Run({Master(ConnectRequest()), Peer(ConnectReply(2, 256))});
    conn->Connect(&connectDone);
    net.line.Run();
    EXPECT_EQ(owned, nullptr);

    // Off while connecting, because Connected() reads the connection after its connect callback.
    deleteOnCallback = false;
    Connected(2);
    deleteOnCallback = true;
    conn->SetRetries(0);
    Run({Master(Request(1, {0x21, 1})), Free(), Master(Request(2, {0x21, 2})), Tick(1500)});
    Submit({0x21, 1});
    Submit({0x21, 2});
    net.line.Run();
    EXPECT_EQ(owned, nullptr);
    // Two requests were in flight, but the first error callback deletes the connection, so there
    // must be no second one.
    EXPECT_EQ(errors, 1);

    deleteOnCallback = false;
    Connected(2);
    conn->SetRetries(0);
    deleteOnCallback = true;
    // The negative-all reply concerns both requests. Handling must end after the first error
    // callback, which brings the running total from 1 to 2 and not to 3.
    Run({Master(Request(1, {0x21, 1})), Free(), Master(Request(2, {0x21, 2})), Peer(NakAll(1))});
    Submit({0x21, 1});
    Submit({0x21, 2});
    net.line.Run();
    EXPECT_EQ(owned, nullptr);
    EXPECT_EQ(errors, 2);
    ExpectFinished();
}

TEST_F(ConnectionTest, DoneHandlerMayDeleteTheConnectionWhileRepliesAreHeld)
{
    Connected(3);
    // Replies 3 and 2 are both held behind request 1. Request 2 was sent before the resend, so
    // reply 2 is not a new loss and the connection keeps running.
    Run({Master(Request(1, {0x21, 1})), Free(), Master(Request(2, {0x21, 2})), Free(), Master(Request(3, {0x21, 3})),
         Peer(Reply(3, {3})), Master(Request(1, {0x21, 1})), Peer(Reply(2, {2}))});
    ExchangeRecord& a = Submit({0x21, 1});
    Submit({0x21, 2});
    Submit({0x21, 3});
    net.line.Run();
    struct Deleter {
        ConnectionTest* t;
        void Done()
        {
            t->net.connection = nullptr;
            t->owned.reset();
        }
    } deleter{this};
    NotifyEvent<Deleter> deleting(&deleter, &Deleter::Done);
    // Swapped in only now, so that the handler runs at the moment when reply 1 releases the held
    // replies. Delivery of those must not go on using the deleted connection.
    a.exchange.SetDone(&deleting);
    Run({Peer(Reply(1, {1}))});
    EXPECT_EQ(owned, nullptr);
    ExpectFinished();
}

} // namespace
} // namespace linktest
