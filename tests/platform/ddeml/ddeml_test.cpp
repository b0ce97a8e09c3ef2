// The DDE management library inside one process: string and data handles, the choice of server,
// abandoned and timed-out transactions, and a server that ends the conversation.

#include "platform/ddeml/ddeml.h"
#include "tests/platform/win/ddepeer/ddepeer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace ddeml;
using ddepeer::LiveCounts;

namespace {

// A raw server on a thread of its own. It answers requests for any item with "hello" once it is
// released (or at once), and acknowledges pokes only when told to.
class LocalServer {
public:
    // Starts the thread and returns once its main window exists, so a client may connect right
    // after construction. The event also makes tid_ and main_, which the thread writes before
    // setting it, visible to the constructing thread.
    LocalServer(std::string service, bool holdRequests, bool answerPokes)
        : service_(std::move(service)), hold_(holdRequests), answerPokes_(answerPokes)
    {
        win::HANDLE ready = win::CreateEvent(true, false);
        thread_ = std::thread([this, ready] {
            tid_ = win::GetCurrentThreadId();
            main_ = win::CreateWindow("QbLocalServer", service_, 0, 0, 0, 0, 0, 0,
                                      [this](HWND h, UINT m, win::WPARAM w, win::LPARAM l) {
                                          return Main(h, m, w, l);
                                      });
            win::SetEvent(ready);
            win::MSG msg;
            while (win::GetMessage(&msg, 0, 0, 0) > 0) {
                // A message posted to the thread has no window, so DispatchMessage could not
                // deliver it; it is handled here.
                if (msg.hwnd == 0 && msg.message == win::WM_APP) {
                    Release();
                    continue;
                }
                win::DispatchMessage(&msg);
            }
            // The windows are destroyed by the thread that created them, as the window system
            // requires.
            for (auto [conv, client] : convs_) {
                win::DestroyWindow(conv);
            }
            win::DestroyWindow(main_);
        });
        win::WaitForSingleObject(ready, win::INFINITE);
        win::CloseHandle(ready);
    }
    ~LocalServer()
    {
        // WM_QUIT ends the GetMessage loop. Joining here keeps the members alive until the thread
        // has finished using them.
        win::PostThreadMessage(tid_, win::WM_QUIT, 0, 0);
        thread_.join();
    }
    // Answers the held requests (from any thread).
    void ReleaseRequests() { win::PostThreadMessage(tid_, win::WM_APP, 0, 0); }
    // Ends every conversation from the server's side (from any thread).
    void TerminateAll() { win::PostMessage(main_, win::WM_APP + 1, 0, 0); }
    // Atomic because the server thread counts while the test thread polls.
    std::atomic<int> terminatesSeen{0};
    std::atomic<int> initiates{0};

private:
    win::LRESULT Main(HWND h, UINT m, win::WPARAM w, win::LPARAM l)
    {
        using namespace win;
        if (m == WM_DDE_INITIATE) {
            // The low word of lParam names the service wanted. An initiate for another service
            // gets no answer and is not counted.
            if (GlobalFindAtom(service_) != LOWORD(static_cast<std::uintptr_t>(l))) { // any case
                return 0;
            }
            ++initiates;
            HWND conv = CreateWindow("QbLocalConv", "", 0, 0, 0, 0, 0, 0,
                                     [this](HWND c, UINT cm, WPARAM cw, LPARAM cl) { return Conv(c, cm, cw, cl); });
            convs_[conv] = static_cast<HWND>(w);
            // The acknowledgement is sent, not posted, so the client has it before its own
            // initiate call returns. The topic in it is Top, whatever was asked for.
            SendMessage(static_cast<HWND>(w), WM_DDE_ACK, conv,
                        MAKELPARAM(GlobalAddAtom(service_), GlobalAddAtom("Top")));
            return 0;
        }
        if (m == WM_APP + 1) {
            for (auto [conv, client] : convs_) {
                PostMessage(client, WM_DDE_TERMINATE, conv, 0);
            }
            return 0;
        }
        return DefWindowProc(h, m, w, l);
    }

    win::LRESULT Conv(HWND h, UINT m, win::WPARAM w, win::LPARAM l)
    {
        using namespace win;
        HWND client = static_cast<HWND>(w);
        UINT_PTR lo = 0, hi = 0;
        // For requests and pokes hi is the item atom; for a poke lo is the data block.
        UnpackDDElParam(m, l, &lo, &hi);
        switch (m) {
        case WM_DDE_REQUEST:
            // Requests are queued even when they are not to be held, so both modes answer through
            // Release.
            held_.push_back({h, client, static_cast<ATOM>(hi)});
            if (!hold_) {
                Release();
            }
            return 0;
        case WM_DDE_POKE:
            if (answerPokes_) {
                // For an acknowledged poke the server frees the block and reuses the packed lParam
                // for the ACK, which carries the item atom back to the client.
                GlobalFree(static_cast<HGLOBAL>(lo));
                PostMessage(client, WM_DDE_ACK, h, ReuseDDElParam(l, WM_DDE_POKE, WM_DDE_ACK, win::DDE_FACK, hi));
            } else {
                // Without an ACK the block and atom stay with the server. They are kept here so
                // that the terminate can release them.
                unanswered_.push_back({static_cast<HGLOBAL>(lo), static_cast<ATOM>(hi)});
            }
            return 0;
        case WM_DDE_TERMINATE:
            ++terminatesSeen;
            if (convs_.count(h)) {
                PostMessage(client, WM_DDE_TERMINATE, h, 0);
            }
            for (auto [block, atom] : unanswered_) {
                GlobalFree(block);
                GlobalDeleteAtom(atom);
            }
            unanswered_.clear();
            return 0;
        default: return DefWindowProc(h, m, w, l);
        }
    }

    // Runs on the server thread, from the message loop or from Conv, so held_ needs no lock. Each
    // answer gets a fresh block and returns the atom that came with its request.
    void Release()
    {
        for (auto& r : held_) {
            win::HGLOBAL block = ddepeer::MakeData("hello", true, true, false);
            win::PostMessage(r.client, win::WM_DDE_DATA, r.conv, win::PackDDElParam(win::WM_DDE_DATA, block, r.atom));
        }
        // Emptied so that a second release does not answer the same request twice.
        held_.clear();
    }

    struct Held {
        HWND conv;
        HWND client;
        win::ATOM atom;
    };
    std::string service_;
    bool hold_;
    bool answerPokes_;
    std::thread thread_;
    DWORD tid_ = 0;
    HWND main_ = 0;
    // Maps each conversation window to the client window it talks to.
    std::map<HWND, HWND> convs_;
    std::vector<Held> held_;
    std::vector<std::pair<win::HGLOBAL, win::ATOM>> unanswered_;
};

class Ddeml : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The callback records each call for the test to inspect. For XTYP_XACT_COMPLETE the id
        // kept is that of the finished transaction.
        ASSERT_EQ(DdeInitialize(
                      &inst,
                      [this](UINT type, UINT, HCONV, HSZ, HSZ, HDDEDATA data, ULONG_PTR id, ULONG_PTR) -> HDDEDATA {
                          seen.push_back({type, id, data});
                          return DDE_FACK;
                      },
                      APPCMD_CLIENTONLY, 0),
                  DMLERR_NO_ERROR);
    }
    void TearDown() override
    {
        DdeUninitialize(inst);
        // Clears messages left in this thread's queue so that the next test does not receive them.
        win::PumpMessages();
    }
    // Each successful call adds a reference, which the caller releases with DdeFreeStringHandle.
    HSZ Str(const char* s) { return DdeCreateStringHandle(inst, s, CP_WINANSI); }
    // Dispatches until pred holds (5 s at most of real time).
    template <class P>
    bool Until(P pred)
    {
        // Messages are pumped on the test thread because the library's replies and callbacks
        // arrive through its queue; sleeping alone would not let them in.
        for (int i = 0; i < 5000 && !pred(); ++i) {
            win::PumpMessages();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        // One more pass after success takes in messages that are already waiting, so a check on an
        // exact count can notice a surplus one.
        win::PumpMessages();
        return pred();
    }
    bool Saw(UINT type)
    {
        for (auto& s : seen) {
            if (s.type == type) {
                return true;
            }
        }
        return false;
    }

    struct Seen {
        UINT type;
        ULONG_PTR id;
        HDDEDATA data;
    };
    DWORD inst = 0;
    std::vector<Seen> seen;
};

struct StringCase {
    // Becomes part of the test name, so it must consist of characters GoogleTest accepts there,
    // such as letters and digits.
    const char* what;
    std::size_t length;
    bool made;
};

class StringHandles : public Ddeml, public ::testing::WithParamInterface<StringCase> {};

} // namespace

TEST_P(StringHandles, LengthLimits)
{
    HSZ h = DdeCreateStringHandle(inst, std::string(GetParam().length, 'n'), CP_WINANSI);
    EXPECT_EQ(h != 0, GetParam().made);
    if (h) {
        // With no buffer the call returns the length, without the terminating zero.
        EXPECT_EQ(DdeQueryString(inst, h, nullptr, 0, CP_WINANSI), GetParam().length);
        DdeFreeStringHandle(inst, h);
    } else {
        EXPECT_EQ(DdeGetLastError(inst), DMLERR_INVALIDPARAMETER);
    }
}

INSTANTIATE_TEST_SUITE_P(Ddeml, StringHandles,
                         ::testing::Values(StringCase{"Empty", 0, false}, StringCase{"Short", 5, true},
                                           StringCase{"Longest", 255, true}, StringCase{"TooLong", 256, false}),
                         [](const auto& i) { return std::string(i.param.what); });

TEST_F(Ddeml, StringHandlesAreSharedWithoutRegardToCaseAndCounted)
{
    HSZ a = Str("Control.Block.Field");
    HSZ b = Str("CONTROL.BLOCK.FIELD");
    EXPECT_EQ(a, b);
    EXPECT_EQ(DdeCmpStringHandles(a, b), 0);
    char buf[8];
    // Eight bytes hold seven characters and the terminating zero.
    EXPECT_EQ(DdeQueryString(inst, a, buf, sizeof buf, CP_WINANSI), 7u);
    EXPECT_STREQ(buf, "Control") << "the first spelling, cut to the buffer";
    EXPECT_TRUE(DdeFreeStringHandle(inst, a));
    EXPECT_EQ(DdeQueryString(inst, b, nullptr, 0, CP_WINANSI), 19u) << "one reference is left";
    EXPECT_TRUE(DdeFreeStringHandle(inst, b));
    // Two creations allow two frees; the third finds no handle.
    EXPECT_FALSE(DdeFreeStringHandle(inst, b));
    EXPECT_EQ(DdeQueryString(inst, b, nullptr, 0, CP_WINANSI), 0u);
}

TEST_F(Ddeml, DataHandlesHoldTheirBytes)
{
    const BYTE text[] = "abc";
    // The array is 4 bytes with its terminating zero and is placed at offset 2, so the handle
    // holds 2 + 4 = 6 bytes.
    HDDEDATA d = DdeCreateDataHandle(inst, text, sizeof text, 2, 0, win::CF_TEXT, 0);
    ASSERT_NE(d, 0u);
    DWORD size = 0;
    BYTE* p = DdeAccessData(d, &size);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(size, 6u);
    EXPECT_EQ(p[2], 'a');
    EXPECT_TRUE(DdeUnaccessData(d));
    BYTE out[2];
    // Offset 3 skips the two leading bytes and 'a', so 'b' and 'c' are copied.
    EXPECT_EQ(DdeGetData(d, out, sizeof out, 3), 2u);
    EXPECT_EQ(out[0], 'b');
    EXPECT_TRUE(DdeFreeDataHandle(d));
    EXPECT_FALSE(DdeFreeDataHandle(d));
    EXPECT_EQ(DdeAccessData(d, &size), nullptr);
}

TEST_F(Ddeml, TheFirstServerIsKeptAndTheOthersAreTurnedAway)
{
    LocalServer first("Svc", false, true);
    LocalServer second("Svc", false, true);
    // Spelled differently from the servers' own name, since service names match without regard to
    // case.
    HSZ svc = Str("svc"), top = Str("top");
    HCONV conv = DdeConnect(inst, svc, top, nullptr);
    ASSERT_NE(conv, 0u);
    EXPECT_EQ(first.initiates.load(), 1);
    EXPECT_EQ(second.initiates.load(), 1);
    // The spare conversation is ended by a terminate that its server counts on another thread,
    // hence the wait.
    EXPECT_TRUE(Until([&] { return second.terminatesSeen.load() == 1; }));
    EXPECT_EQ(first.terminatesSeen.load(), 0);
    CONVINFO ci;
    ASSERT_NE(DdeQueryConvInfo(conv, QID_SYNC, &ci), 0u);
    EXPECT_EQ(ci.hszTopic, top);
    EXPECT_TRUE(DdeDisconnect(conv));
    EXPECT_TRUE(Until([&] { return first.terminatesSeen.load() == 1; }));
    // Equal to empty counts once both sides have released what the exchange allocated. The
    // server's part may lag, so this is polled.
    EXPECT_TRUE(Until([&] { return LiveCounts() == ddepeer::Counts{}; }));
    DdeFreeStringHandle(inst, svc);
    DdeFreeStringHandle(inst, top);
}

TEST_F(Ddeml, AnAbandonedRequestIsNeverReportedAndLeavesNothingBehind)
{
    // Requests are held so that both are still open when one is abandoned.
    LocalServer server("Svc", true, true);
    HSZ svc = Str("Svc"), top = Str("Top"), item = Str("Item");
    HCONV conv = DdeConnect(inst, svc, top, nullptr);
    ASSERT_NE(conv, 0u);
    DWORD first = 0, second = 0;
    ASSERT_EQ(DdeClientTransaction(nullptr, 0, conv, item, win::CF_TEXT, XTYP_REQUEST, TIMEOUT_ASYNC, &first), 1u);
    ASSERT_EQ(DdeClientTransaction(nullptr, 0, conv, item, win::CF_TEXT, XTYP_REQUEST, TIMEOUT_ASYNC, &second), 1u);
    CONVINFO ci;
    ASSERT_NE(DdeQueryConvInfo(conv, first, &ci), 0u);
    EXPECT_EQ(ci.wType, XTYP_REQUEST);
    EXPECT_EQ(ci.hszItem, item);
    EXPECT_TRUE(DdeAbandonTransaction(inst, conv, first));
    EXPECT_FALSE(DdeAbandonTransaction(inst, conv, 9999));
    server.ReleaseRequests();
    ASSERT_TRUE(Until([&] { return Saw(XTYP_XACT_COMPLETE); }));
    // Answers are released in request order, so the abandoned one comes first and would have been
    // recorded by now.
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].id, second) << "only the transaction not abandoned completes";
    EXPECT_EQ(LiveCounts().blocks, 0u) << "the abandoned answer's block was freed";
    EXPECT_TRUE(DdeDisconnect(conv));
    EXPECT_TRUE(Until([&] { return LiveCounts() == ddepeer::Counts{}; }));
    for (HSZ h : {svc, top, item}) {
        DdeFreeStringHandle(inst, h);
    }
}

TEST_F(Ddeml, ASynchronousPokeTimesOutWithItsError)
{
    // Starts 0x1000 = 4096 ticks before the 32-bit counter wraps, so a timeout of 5000 ends past
    // zero, at 904 if the transaction began at the first tick.
    win::ManualTickSource ticks(0xFFFFF000u);
    win::ScopedTickSource use(ticks);
    LocalServer server("Svc", false, false);
    HSZ svc = Str("Svc"), top = Str("Top"), item = Str("Item");
    HCONV conv = DdeConnect(inst, svc, top, nullptr);
    ASSERT_NE(conv, 0u);
    std::atomic<bool> done{false};
    // The transaction below blocks this thread, so another one must move the manual clock; without
    // it the timeout would not come.
    std::thread clock([&] {
        while (!done) {
            ticks.Advance(100);
            std::this_thread::yield();
        }
    });
    const BYTE v[] = "1";
    DWORD start = win::GetTickCount();
    HDDEDATA r = DdeClientTransaction(v, sizeof v, conv, item, win::CF_TEXT, XTYP_POKE, 5000, nullptr);
    // Unsigned subtraction gives the right span across the wrap: 904 - 0xFFFFF000 is 5000.
    DWORD waited = win::GetTickCount() - start;
    done = true;
    // Joined before the checks; a thread still joinable when destroyed would end the program.
    clock.join();
    EXPECT_EQ(r, 0u);
    EXPECT_EQ(DdeGetLastError(inst), DMLERR_POKEACKTIMEOUT);
    EXPECT_GE(waited, 5000u);
    EXPECT_TRUE(DdeDisconnect(conv));
    for (HSZ h : {svc, top, item}) {
        DdeFreeStringHandle(inst, h);
    }
}

TEST_F(Ddeml, AServerEndingTheConversationIsReportedOnce)
{
    LocalServer server("Svc", false, true);
    HSZ svc = Str("Svc"), top = Str("Top"), item = Str("Item");
    HCONV conv = DdeConnect(inst, svc, top, nullptr);
    ASSERT_NE(conv, 0u);
    server.TerminateAll();
    ASSERT_TRUE(Until([&] { return Saw(XTYP_DISCONNECT); }));
    EXPECT_TRUE(Until([&] { return server.terminatesSeen.load() == 1; })) << "the client answers the terminate";
    DWORD id = 0;
    // Once the server has ended the conversation, its handle takes no new transaction and cannot
    // be disconnected again.
    EXPECT_EQ(DdeClientTransaction(nullptr, 0, conv, item, win::CF_TEXT, XTYP_REQUEST, TIMEOUT_ASYNC, &id), 0u);
    EXPECT_EQ(DdeGetLastError(inst), DMLERR_NO_CONV_ESTABLISHED);
    EXPECT_FALSE(DdeDisconnect(conv));
    for (HSZ h : {svc, top, item}) {
        DdeFreeStringHandle(inst, h);
    }
}
