// The broker over its socket: bad input, unknown handles, peers that die, the uid check, the
// session folder, and the start on first use.

#include "platform/session/broker.h"
#include "platform/session/connection.h"
#include "platform/session/paths.h"
#include "platform/session/wire.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <pwd.h>
#include <sys/fsuid.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include "tests/support/tempdir.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <thread>

using namespace session;

namespace {

// Returns a connected socket that the caller must close, or -1 when nothing accepts connections at
// the folder's socket.
int dial(const std::string& dir)
{
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    std::string p = SocketPath(dir);
    std::memcpy(a.sun_path, p.c_str(), p.size() + 1);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// A client speaking raw frames.
class Raw {
public:
    // With hello set, the greeting is sent and its reply read away, so the next frame a test sees
    // belongs to its own request. Without it the connection stays as the broker first sees it,
    // before any greeting.
    explicit Raw(const std::string& dir, bool hello = true) : fd_(dial(dir))
    {
        if (hello) {
            Writer w(Op::Hello, 1);
            w.U32(static_cast<std::uint32_t>(::getpid()));
            Put(w.Frame());
            Frame();
        }
    }
    ~Raw()
    {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    bool Ok() const { return fd_ >= 0; }
    void Put(const std::vector<std::uint8_t>& bytes)
    {
        // MSG_NOSIGNAL turns a write to a closed connection into a failed assertion instead of a
        // SIGPIPE that would end the whole test program.
        ASSERT_EQ(::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL), static_cast<ssize_t>(bytes.size()));
    }

    // The next frame's body; empty at the end of the stream or after 5 s.
    std::vector<std::uint8_t> Frame()
    {
        std::vector<std::uint8_t> body;
        for (;;) {
            std::size_t used = 0;
            // One recv may bring part of a frame or several at once. Bytes already held in in_ are
            // tried first, and only the used ones are removed, so the rest waits for the next
            // call.
            if (TakeFrame(in_, used, body)) {
                in_.erase(in_.begin(), in_.begin() + static_cast<std::ptrdiff_t>(used));
                return body;
            }
            pollfd p{fd_, POLLIN, 0};
            // The 5 s limit holds for each wait, not for the whole frame. A timeout leaves closed_
            // false, which lets Closed tell a silent broker from one that hung up.
            if (::poll(&p, 1, 5000) <= 0) {
                return {};
            }
            std::uint8_t buf[4096];
            ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
            if (n <= 0) {
                closed_ = true;
                return {};
            }
            in_.insert(in_.end(), buf, buf + n);
        }
    }
    // Reads one frame and throws it away. The result is true only if the stream ended with no
    // complete frame left, so an unread reply must be taken first.
    bool Closed() { return Frame().empty() && closed_; }

    // Request and reply: the reply's op, and a reader positioned after its id.
    Op Call(Writer& w, std::vector<std::uint8_t>* body)
    {
        Put(w.Frame());
        *body = Frame();
        // The next frame is taken as the reply without comparing ids, so notices already on their
        // way must be read beforehand. No frame at all also gives Op::Error, with body left empty.
        if (body->empty()) {
            return Op::Error;
        }
        return static_cast<Op>((*body)[0]);
    }
    // A reply body starts with one byte of op and four bytes of id, so the value begins at byte 5.
    // Tests that look at body[5] directly rely on the same layout.
    std::uint32_t OkValue(Writer w)
    {
        std::vector<std::uint8_t> body;
        EXPECT_EQ(Call(w, &body), Op::Ok);
        Reader r(body.data(), body.size());
        r.ReadOp();
        r.U32();
        return r.U32();
    }

private:
    int fd_;
    std::vector<std::uint8_t> in_;
    bool closed_ = false;
};

class BrokerTest : public ::testing::Test {
protected:
    BrokerTest() : broker(dir) {}
    explicit BrokerTest(const Broker::Limits& limits) : broker(dir, limits) {}

    void SetUp() override
    {
        ASSERT_FALSE(dir.empty());
        std::string error;
        ASSERT_TRUE(broker.Start(&error)) << error;
    }
    void TearDown() override
    {
        // Stop asks the broker to end and Join waits for it, both while the folder still exists.
        broker.Stop();
        broker.Join();
    }
    // Connected clients, as the broker counts them.
    std::uint32_t Clients(Raw& c)
    {
        Writer w(Op::Stats, 9);
        std::vector<std::uint8_t> body;
        EXPECT_EQ(c.Call(w, &body), Op::Counts);
        Reader r(body.data(), body.size());
        r.ReadOp();
        r.U32();
        r.U32(); // atoms
        r.U32(); // blocks
        r.U32(); // windows
        return r.U32();
    }

    // Members are built in this order, and broker's constructor takes dir, which comes from temp.
    // Moving broker up would hand it a string not yet built. On the way out the broker goes before
    // its folder.
    testsupport::TempDir temp{"qbbroker"};
    std::string dir = temp.Path();
    Broker broker;
};

// The length is given apart from the body so that the two can disagree. It is written low byte
// first: 5 becomes 05 00 00 00.
std::vector<std::uint8_t> rawFrame(std::uint32_t length, std::vector<std::uint8_t> body)
{
    std::vector<std::uint8_t> f(4 + body.size());
    for (int i = 0; i < 4; ++i) {
        f[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(length >> (8 * i));
    }
    std::copy(body.begin(), body.end(), f.begin() + 4);
    return f;
}

struct BadFrame {
    const char* what;
    std::vector<std::uint8_t> bytes;
    Fault fault;
    bool closes; // the stream cannot be trusted any more
};

// Joins the running broker of BrokerTest with one BadFrame per run, so every bad frame meets a
// fresh broker.
class BadInput : public BrokerTest, public ::testing::WithParamInterface<BadFrame> {};

} // namespace

TEST_P(BadInput, IsRefusedWithAnErrorAndOthersAreStillServed)
{
    // Both clients connect before the bad frame is sent, so the count at the end shows whether the
    // broker dropped just the offender.
    Raw bad(dir);
    Raw good(dir);
    ASSERT_TRUE(bad.Ok() && good.Ok());
    bad.Put(GetParam().bytes);
    auto body = bad.Frame();
    ASSERT_FALSE(body.empty());
    Reader r(body.data(), body.size());
    EXPECT_EQ(r.ReadOp(), Op::Error);
    r.U32();
    EXPECT_EQ(r.U32(), static_cast<std::uint32_t>(GetParam().fault));
    // After a wrong length nobody can tell where the next frame starts, so the broker answers and
    // hangs up. In the other cases the frame's bounds are known, and a lookup of an unknown name
    // must still get its ordinary 0.
    if (GetParam().closes) {
        EXPECT_TRUE(bad.Closed());
    } else {
        EXPECT_EQ(bad.OkValue(std::move(Writer(Op::AtomFind, 3).Str("nothing"))), 0u) << "connection must go on";
    }
    EXPECT_EQ(Clients(good), GetParam().closes ? 1u : 2u);
}

// The smallest legal length is 5, one byte of op and four of id, so 2 is too short. The frame
// above the limit carries only five bytes, so it has to be refused on its length alone. The last
// case announces 255 bytes of text and sends none. The names become test names, for which gtest
// wants letters and digits.
INSTANTIATE_TEST_SUITE_P(
    Broker, BadInput,
    ::testing::Values(BadFrame{"LengthBelowHeader", rawFrame(2, {1, 2}), Fault::BadLength, true},
                      BadFrame{"LengthAboveLimit", rawFrame(kMaxFrame + 1, {1, 0, 0, 0, 0}), Fault::BadLength, true},
                      BadFrame{"UnknownRequest", rawFrame(5, {200, 7, 0, 0, 0}), Fault::UnknownOp, false},
                      BadFrame{"ReplyTypeSentToTheBroker",
                               rawFrame(5, {static_cast<std::uint8_t>(Op::DeliverPost), 7, 0, 0, 0}), Fault::UnknownOp,
                               false},
                      BadFrame{"FieldMissing", rawFrame(5, {static_cast<std::uint8_t>(Op::AtomName), 7, 0, 0, 0}),
                               Fault::ShortFrame, false},
                      BadFrame{"TextLongerThanFrame",
                               rawFrame(9, {static_cast<std::uint8_t>(Op::AtomAdd), 7, 0, 0, 0, 0xFF, 0, 0, 0}),
                               Fault::ShortFrame, false}),
    [](const auto& i) { return std::string(i.param.what); });

TEST_F(BrokerTest, RequestsBeforeHelloAreRefused)
{
    // The request is well formed; only the missing greeting can be the reason for the refusal.
    Raw c(dir, false);
    std::vector<std::uint8_t> body;
    Writer w(Op::Stats, 4);
    EXPECT_EQ(c.Call(w, &body), Op::Error);
}

TEST_F(BrokerTest, UnknownHandlesDoubleFreesAndOversizedAtomsAreRefused)
{
    Raw c(dir);
    // Requests that fail in an ordinary way are answered Ok with the value 0. Op::Error is kept
    // for breaches such as the foreign handle published at the end of this test.
    EXPECT_EQ(c.OkValue(std::move(Writer(Op::AtomAdd, 2).Str(std::string(256, 'a')))), 0u);
    EXPECT_EQ(c.OkValue(std::move(Writer(Op::AtomDelete, 2).U32(0xC123))), 0u);
    EXPECT_EQ(c.OkValue(std::move(Writer(Op::AtomDelete, 2).U32(0x12345678))), 0u);
    std::uint32_t h = c.OkValue(std::move(Writer(Op::MemAlloc, 2).U32(0).U32(16)));
    ASSERT_NE(h, 0u);
    // The first free answers 1. Every later use of the same handle, whether free, size or write,
    // has to answer 0.
    EXPECT_EQ(c.OkValue(std::move(Writer(Op::MemFree, 2).U32(h))), 1u);
    EXPECT_EQ(c.OkValue(std::move(Writer(Op::MemFree, 2).U32(h))), 0u);
    EXPECT_EQ(c.OkValue(std::move(Writer(Op::MemSize, 2).U32(h))), 0u);
    EXPECT_EQ(c.OkValue(std::move(Writer(Op::MemWrite, 2).U32(h).Str("x"))), 0u);
    EXPECT_EQ(c.OkValue(std::move(Writer(Op::MemAlloc, 2).U32(0).U32(0))), 0u);
    EXPECT_EQ(c.OkValue(std::move(Writer(Op::Post, 2).U32(0x777).U32(0x3E1).U64(0).I64(0))), 0u);

    std::vector<std::uint8_t> body;
    Writer send(Op::Send, 5);
    send.U32(0x777).U32(1).U64(0).I64(0);
    // A sender waits for its answer, so a send to a window that does not exist must be answered at
    // once. Byte 5, the first after op and id, is the success flag.
    ASSERT_EQ(c.Call(send, &body), Op::SendDone);
    EXPECT_EQ(body[5], 0) << "a send to no window is answered as failed";

    Writer publish(Op::Publish, 6);
    publish.Record(WindowRecord{0x777, 0, 0, 0, 0, "X", "Y"});
    EXPECT_EQ(c.Call(publish, &body), Op::Error) << "a handle the broker never gave this client";
    // The connection is still counted after Op::Error, so a refused publish does not end it.
    EXPECT_EQ(Clients(c), 1u);
}

TEST_F(BrokerTest, HandleRangesAreNeverGivenTwice)
{
    Raw a(dir), b(dir);
    std::vector<std::uint32_t> firsts;
    // Client a asks twice with b in between, which checks ranges both between clients and within
    // one.
    for (Raw* c : {&a, &b, &a}) {
        std::vector<std::uint8_t> body;
        Writer w(Op::AllocHandles, 2);
        ASSERT_EQ(c->Call(w, &body), Op::Handles);
        Reader r(body.data(), body.size());
        r.ReadOp();
        r.U32();
        std::uint32_t first = r.U32();
        std::uint32_t count = r.U32();
        for (auto f : firsts) {
            // Two ranges are apart if one starts at or after the other's end. The current count
            // stands in for the length of the earlier range, which holds while every range has the
            // same size.
            EXPECT_TRUE(first >= f + count || first + count <= f);
        }
        firsts.push_back(first);
    }
}

TEST(Broker, ADeadClientsDdePartnersAreToldAndItsSendsFail)
{
    testsupport::TempDir temp{"qbbroker"};
    std::string dir = temp.Path();
    Broker broker(dir);
    std::string error;
    ASSERT_TRUE(broker.Start(&error)) << error;
    // Asks for a range of handles and returns its first one.
    auto handle = [](Raw& c) {
        std::vector<std::uint8_t> body;
        Writer w(Op::AllocHandles, 2);
        c.Call(w, &body);
        Reader r(body.data(), body.size());
        r.ReadOp();
        r.U32();
        return r.U32();
    };
    Raw client(dir);
    std::uint32_t mine = handle(client);
    std::uint32_t conv = 0;
    {
        // The inner scope stands for the server's process: its end runs the destructor, which
        // closes the socket without withdrawing the window.
        Raw server(dir);
        conv = handle(server);
        server.OkValue(std::move(Writer(Op::Publish, 3).Record(WindowRecord{conv, 0, 1, 0, 0, "Conv", "DDE Server"})));
        client.OkValue(std::move(Writer(Op::Publish, 3).Record(WindowRecord{mine, 0, 1, 0, 0, "Client", ""})));
        // This DDE acknowledgement, with conv in its first parameter, tells the broker that the
        // two windows are partners. Without such a message it would have no reason to end a
        // conversation for either of them.
        EXPECT_EQ(server.OkValue(std::move(Writer(Op::Post, 4).U32(mine).U32(0x3E4).U64(conv).I64(0))), 1u);
        ASSERT_EQ(static_cast<Op>(client.Frame()[0]), Op::DeliverPost);
        client.Put(Writer(Op::Send, 77).U32(conv).U32(0x8001).U64(0).I64(0).Frame());
        // Waiting until the server has the send makes sure it is still unanswered when the server
        // goes away.
        ASSERT_EQ(static_cast<Op>(server.Frame()[0]), Op::DeliverSend);
    } // the server process dies here

    // The failed send, the terminate on the dead window's behalf and the notice that the window
    // is gone (in any order).
    bool sawTerminate = false, sawSendFailed = false, sawGone = false;
    // Exactly three frames are due and each kind sets its own flag, so a repeated kind would leave
    // another flag unset and fail the check after the loop.
    for (int i = 0; i < 3; ++i) {
        auto body = client.Frame();
        ASSERT_FALSE(body.empty());
        Reader r(body.data(), body.size());
        Op op = r.ReadOp();
        std::uint32_t id = r.U32();
        if (op == Op::WindowGone) {
            EXPECT_EQ(r.U32(), conv);
            sawGone = true;
        } else if (op == Op::DeliverPost) {
            EXPECT_EQ(r.U32(), mine);
            EXPECT_EQ(r.U32(), 0x3E1u);
            // The terminate names the dead window as its sender, so the client can tell which
            // conversation has ended.
            EXPECT_EQ(r.U64(), conv);
            sawTerminate = true;
        } else {
            EXPECT_EQ(op, Op::SendDone);
            EXPECT_EQ(id, 77u);
            EXPECT_EQ(r.U8(), 0);
            sawSendFailed = true;
        }
    }
    EXPECT_TRUE(sawTerminate && sawSendFailed && sawGone);
    EXPECT_EQ(client.OkValue(std::move(Writer(Op::Post, 5).U32(conv).U32(1).U64(0).I64(0))), 0u);
    broker.Stop();
    broker.Join();
}

TEST_F(BrokerTest, ASecondBrokerOnTheSameFolderIsRefused)
{
    // This broker only tries to listen and is never started. The refusal must also leave the first
    // broker's socket in place, which the new connection below proves.
    Broker second(dir);
    std::string error;
    EXPECT_FALSE(second.Listen(&error));
    EXPECT_NE(error.find("another broker"), std::string::npos) << error;
    Raw c(dir);
    EXPECT_EQ(Clients(c), 1u) << "the first broker still serves";
}

TEST(SessionFolder, IsPrivateToItsUser)
{
    testsupport::TempDir temp{"qbbroker"};
    std::string base = temp.Path();
    std::string dir = base + "/s";
    std::string error;
    ASSERT_TRUE(PrepareDir(dir, &error)) << error;
    struct stat st {};
    ASSERT_EQ(::stat(dir.c_str(), &st), 0);
    // The mask leaves the permission bits, dropping the file type that st_mode also holds.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    ::chmod(dir.c_str(), 0755);
    ASSERT_TRUE(PrepareDir(dir, &error)) << error;
    ::stat(dir.c_str(), &st);
    EXPECT_EQ(st.st_mode & 0777, 0700u) << "a folder opened to others is closed again";
    // Only root can give the folder away. Wrong permissions on one's own folder are mended, but a
    // folder owned by somebody else is refused.
    if (::getuid() == 0) {
        ASSERT_EQ(::chown(dir.c_str(), 54321, 54321), 0);
        EXPECT_FALSE(PrepareDir(dir, &error));
        EXPECT_NE(error.find("another user"), std::string::npos) << error;
    }
    // A path that exists but is no folder is refused too.
    std::string file = base + "/f";
    ::close(::open(file.c_str(), O_CREAT | O_WRONLY, 0600));
    EXPECT_FALSE(PrepareDir(file, &error));
}

namespace {

// A uid for the peer of another user: a user made for the test when possible.
uid_t otherUid(bool* made)
{
    *made = false;
    // When the account already exists, useradd fails and made stays false. The lookup below still
    // finds it, and the test will not delete an account it did not make.
    if (::system("useradd --system --no-create-home --shell /usr/sbin/nologin qbsessionpeer >/dev/null 2>&1") == 0) {
        *made = true;
    }
    if (passwd* pw = ::getpwnam("qbsessionpeer")) {
        return pw->pw_uid;
    }
    // An id without an account works as well, since the kernel compares numbers and needs no entry
    // in the user database.
    return 54321;
}

} // namespace

TEST_F(BrokerTest, APeerOfAnotherUserIsRefused)
{
    if (::getuid() != 0) {
        GTEST_SKIP() << "needs root to act as a second user; skipped";
    }
    bool made = false;
    uid_t other = otherUid(&made);
    pid_t child = ::fork();
    // The group ids are changed first, because after giving up the root user id the process could
    // no longer change them. The saved user id stays 0, which is what allows setfsuid(0)
    // afterwards.
    if (child == 0) {
        // Another user's identity for the socket, while the folder stays reachable: the broker's
        // own check must refuse it (the folder's mode alone would stop it earlier).
        if (::setresgid(other, other, 0) != 0 || ::setresuid(other, other, 0) != 0) {
            ::_exit(10);
        }
        ::setfsuid(0);
        // setfsuid reports no errors, it only returns the previous id. The second call therefore
        // reads back what the first one set, and anything but 0 means that the change failed.
        if (::setfsuid(0) != 0) {
            ::_exit(11);
        }
        int fd = dial(dir);
        if (fd < 0) {
            ::_exit(12);
        }
        Writer w(Op::Hello, 1);
        w.U32(static_cast<std::uint32_t>(::getpid()));
        ::send(fd, w.Frame().data(), w.Frame().size(), MSG_NOSIGNAL);
        std::vector<std::uint8_t> in;
        std::uint8_t buf[256];
        ssize_t n;
        // The loop ends only when the broker closes the connection or it breaks, so reaching the
        // check below already shows that the peer was not kept.
        while ((n = ::recv(fd, buf, sizeof buf, 0)) > 0) {
            in.insert(in.end(), buf, buf + n);
        }
        std::size_t used = 0;
        std::vector<std::uint8_t> body;
        // A refusal is one Error frame and nothing after it: used must cover every byte received.
        bool refused = TakeFrame(in, used, body) && static_cast<Op>(body[0]) == Op::Error && used == in.size();
        ::_exit(refused ? 0 : 13);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // The child has been reaped by now, so no process still runs under the account when it is
    // deleted.
    if (made) {
        [[maybe_unused]] int r = ::system("userdel qbsessionpeer >/dev/null 2>&1");
    }
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "10/11: could not take the other identity, 12: no connection, 13: not refused";
    Raw mine(dir);
    EXPECT_EQ(Clients(mine), 1u) << "the broker goes on serving its user";
}

TEST(BrokerProgram, StartsOnFirstUseAndEndsWithItsLastClient)
{
    testsupport::TempDir temp{"qbbroker"};
    std::string dir = temp.File("session");
    ::setenv("QB_SESSION_BROKER", QB_TEST_BROKER, 1);
    EXPECT_EQ(BrokerProgram(), QB_TEST_BROKER);
    // Open needs a handler even though nothing is delivered here. It is declared before the
    // connections, so it is destroyed after them.
    struct NoHandler : Connection::Handler {
        void OnPost(std::uint32_t, std::uint32_t, std::uint64_t, std::int64_t) override {}
        void OnSend(std::uint32_t, std::uint32_t, std::uint32_t, std::uint64_t, std::int64_t, std::uint32_t) override {}
        void OnLost() override {}
    } handler;
    std::string error;
    // The true lets Open start a broker if none is running. The second connection passes false and
    // so has to find the one just started.
    auto first = Connection::Open(dir, &handler, true, &error);
    ASSERT_TRUE(first) << error;
    auto second = Connection::Open(dir, &handler, false, &error);
    ASSERT_TRUE(second) << error;
    struct stat st {};
    ASSERT_EQ(::stat(dir.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    // With one of two clients gone the broker must stay; only the last one leaving may end it.
    first.reset();
    EXPECT_TRUE(second->Alive());
    second.reset();
    // The broker removes its socket as it ends.
    bool ended = false;
    // The broker is a process of its own and ends in its own time, so its socket is polled for up
    // to 1000 * 5 ms, about 5 s.
    for (int i = 0; i < 1000 && !ended; ++i) {
        ended = ::access(SocketPath(dir).c_str(), F_OK) != 0;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_TRUE(ended) << "the broker outlived its last client";
    auto late = Connection::Open(dir, &handler, false, &error);
    EXPECT_FALSE(late) << "nothing serves the folder any more";
}

namespace {

// Asks for a new range and returns its first handle. A refused request is still answered with
// Op::Handles, but with first and count both 0, so callers who expect a refusal look at those.
std::uint32_t FirstHandle(Raw& c, std::uint32_t* count = nullptr)
{
    std::vector<std::uint8_t> body;
    Writer w(Op::AllocHandles, 2);
    EXPECT_EQ(c.Call(w, &body), Op::Handles);
    Reader r(body.data(), body.size());
    r.ReadOp();
    r.U32();
    std::uint32_t first = r.U32();
    std::uint32_t n = r.U32();
    if (count) {
        *count = n;
    }
    return first;
}

// Publishes a small window and returns the reply's op instead of asserting, so that tests can
// expect refusals. The fault is written only when the reply is Op::Error, hence callers set it to
// 0 first.
Op PublishAs(Raw& c, std::uint32_t hwnd, const std::string& title = "", std::uint32_t* fault = nullptr)
{
    std::vector<std::uint8_t> body;
    Writer w(Op::Publish, 3);
    w.Record(WindowRecord{hwnd, 0, 1, 0, 0, "Win", title});
    Op op = c.Call(w, &body);
    if (op == Op::Error && fault) {
        Reader r(body.data(), body.size());
        r.ReadOp();
        r.U32();
        *fault = r.U32();
    }
    return op;
}

// The next frame that is not a notice of a window gone.
std::vector<std::uint8_t> NextMessage(Raw& c)
{
    // Notices of closed windows can arrive between the frames a test waits for. An empty body is
    // returned as well, so a closed stream ends the loop instead of spinning.
    for (;;) {
        auto body = c.Frame();
        if (body.empty() || static_cast<Op>(body[0]) != Op::WindowGone) {
            return body;
        }
    }
}

// A window's end is counted in the arena for every other client before its owner hears that the
// withdrawal is done, so a client that compares the count with the notices it handled knows the
// window gone without asking its socket.
TEST_F(BrokerTest, AWithdrawnWindowIsCountedForTheOthersBeforeItsOwnerIsAnswered)
{
    struct Recorder : Connection::Handler {
        // Atomic, so the test can read it whichever thread runs the callback.
        std::atomic<std::uint32_t> gone{0};
        void OnPost(std::uint32_t, std::uint32_t, std::uint64_t, std::int64_t) override {}
        void OnSend(std::uint32_t, std::uint32_t, std::uint32_t, std::uint64_t, std::int64_t, std::uint32_t) override {}
        void OnWindowGone(std::uint32_t hwnd) override { gone = hwnd; }
        void OnLost() override {}
    } handler;
    std::string error;
    auto other = Connection::Open(dir, &handler, false, &error);
    ASSERT_TRUE(other) << error;
    // The test maps the arena through the descriptor this connection received, so it can read the
    // counts without going through the socket.
    auto arena = Arena::Attach(other->TakeArenaFd(), &error);
    ASSERT_TRUE(arena) << error;
    const std::uint32_t slot = other->NoticeSlot();
    ASSERT_NE(slot, 0u);

    Raw owner(dir);
    const std::uint32_t h = FirstHandle(owner);
    ASSERT_EQ(PublishAs(owner, h), Op::Ok);
    const std::uint32_t before = arena->Notices(slot);
    EXPECT_TRUE(other->CaughtUpTo(before));
    // The reply is the point of comparison: once the owner has it, the count read next must
    // already include this window.
    EXPECT_EQ(owner.OkValue(std::move(Writer(Op::Withdraw, 4).U32(h))), 1u);
    const std::uint32_t after = arena->Notices(slot);
    EXPECT_EQ(after, before + 1) << "counted before the owner was answered";
    // A true answer must mean that OnWindowGone has already run for every counted notice, which
    // the check of gone confirms.
    EXPECT_TRUE(other->CaughtUpTo(after));
    EXPECT_EQ(handler.gone.load(), h) << "caught up before the notice was handled";

    // A slot given to a new client starts from nothing, whoever held it before.
    other.reset();
    // Makes sure the broker has dropped the old connection before the next one opens, so its slot
    // can be given out again.
    EXPECT_EQ(Clients(owner), 1u);
    auto next = Connection::Open(dir, &handler, false, &error);
    ASSERT_TRUE(next) << error;
    ASSERT_NE(next->NoticeSlot(), 0u);
    EXPECT_EQ(arena->Notices(next->NoticeSlot()), 0u);
    EXPECT_TRUE(next->CaughtUpTo(arena->Notices(next->NoticeSlot())));
}

class LimitedBroker : public BrokerTest {
protected:
    LimitedBroker() : BrokerTest(Small()) {}

    // Static because it is called to make the argument for the base constructor, before any part
    // of this object exists.
    static Broker::Limits Small()
    {
        Broker::Limits l;
        l.atoms = 8;
        l.blockBytes = 1024;
        l.blocks = 4;
        l.windows = 2;
        // Room for two ranges of 256 handles; a third request is over the limit.
        l.handles = 512;
        // Short, so the test of a client that never greets does not have to wait long.
        l.helloMs = 100;
        return l;
    }
};

} // namespace

TEST_F(BrokerTest, WhatAClientSentBeforeItLeftIsServed)
{
    Raw target(dir);
    std::uint32_t hwnd = FirstHandle(target);
    ASSERT_EQ(PublishAs(target, hwnd), Op::Ok);
    constexpr int kPosts = 500;
    {
        // Posts and its answer to a send, written with the close right behind them.
        Raw leaving(dir);
        std::uint32_t mine = FirstHandle(leaving);
        ASSERT_EQ(PublishAs(leaving, mine), Op::Ok);
        // This send stays open until the leaving client answers it, so its answer can be made the
        // very last thing that client writes.
        target.Put(Writer(Op::Send, 40).U32(mine).U32(0x8001).U64(0).I64(0).Frame());
        auto delivered = NextMessage(leaving);
        ASSERT_FALSE(delivered.empty());
        ASSERT_EQ(static_cast<Op>(delivered[0]), Op::DeliverSend);
        Reader r(delivered.data(), delivered.size());
        r.ReadOp();
        r.U32();
        // The token comes after the frame's own id. The reply carries it back so that the broker
        // can match the answer to the waiting send.
        std::uint32_t token = r.U32();
        // All 500 posts and the reply go out in one write with the close right after. The broker
        // thus finds the end of the stream while requests are still unread, and must serve them
        // before it cleans up.
        std::vector<std::uint8_t> burst;
        for (int i = 0; i < kPosts; ++i) {
            Writer post(Op::Post, 0);
            // The post's number travels in the first parameter, so the receiver can check that
            // none is lost or out of order.
            const auto& f = post.U32(hwnd).U32(0x8002).U64(static_cast<std::uint64_t>(i)).I64(0).Frame();
            burst.insert(burst.end(), f.begin(), f.end());
        }
        Writer reply(Op::Reply, 0);
        const auto& f = reply.U32(token).I64(99).Frame();
        burst.insert(burst.end(), f.begin(), f.end());
        leaving.Put(burst);
    }
    int posts = 0;
    bool answered = false;
    while (posts < kPosts || !answered) {
        auto body = NextMessage(target);
        ASSERT_FALSE(body.empty()) << posts << " posts arrived, answered " << answered;
        Reader r(body.data(), body.size());
        Op op = r.ReadOp();
        std::uint32_t id = r.U32();
        if (op == Op::DeliverPost) {
            r.U32();
            r.U32();
            EXPECT_EQ(r.U64(), static_cast<std::uint64_t>(posts)) << "in order";
            ++posts;
        } else if (op == Op::SendDone) {
            EXPECT_EQ(id, 40u);
            // The flag is 1 and the value 99 follows. Had the broker handled the disconnect before
            // the reply, the send would have been reported as failed.
            EXPECT_EQ(r.U8(), 1) << "answered just before the end: not a failure";
            EXPECT_EQ(r.I64(), 99);
            answered = true;
        }
    }
}

TEST_F(BrokerTest, AClientThatDiesRightAfterTheServersAcknowledgementEndsTheConversation)
{
    Raw server(dir);
    std::uint32_t conv = FirstHandle(server);
    ASSERT_EQ(PublishAs(server, conv), Op::Ok);
    {
        Raw client(dir);
        std::uint32_t mine = FirstHandle(client);
        ASSERT_EQ(PublishAs(client, mine), Op::Ok);
        // The server's answer to INITIATE is the only DDE message of the link.
        EXPECT_EQ(server.OkValue(std::move(Writer(Op::Post, 4).U32(mine).U32(0x3E4).U64(conv).I64(0))), 1u);
        // The client has received the acknowledgement but sent no DDE message itself. The broker
        // must therefore know the partners from a message in this one direction.
        ASSERT_EQ(static_cast<Op>(NextMessage(client)[0]), Op::DeliverPost);
        // killed here
    }
    // NextMessage skips the notice that the client's window is gone, which may come before or
    // after the terminate.
    auto body = NextMessage(server);
    ASSERT_FALSE(body.empty()) << "the server's conversation was never ended";
    Reader r(body.data(), body.size());
    EXPECT_EQ(r.ReadOp(), Op::DeliverPost);
    r.U32();
    // The terminate goes to the server's window, the partner that is still alive.
    EXPECT_EQ(r.U32(), conv);
    EXPECT_EQ(r.U32(), 0x3E1u);
}

TEST_F(BrokerTest, AWindowListLargerThanOneFrameComesInPages)
{
    Raw c(dir);
    const std::string title(4096, 't');
    constexpr std::uint32_t kWindows = 4200; // 17 MiB of titles: more than one frame may carry
    std::vector<std::uint32_t> handles;
    // Handles come in ranges, so the loop asks until it has enough: at 256 each, 17 requests give
    // 4352 for the 4200 needed. The check for a zero count keeps a refusal from looping forever.
    while (handles.size() < kWindows) {
        std::uint32_t count = 0;
        std::uint32_t first = FirstHandle(c, &count);
        ASSERT_NE(count, 0u);
        for (std::uint32_t i = 0; i < count; ++i) {
            handles.push_back(first + i);
        }
    }
    // All publishes are sent before any reply is read, which saves 4200 round trips. The replies
    // are then counted off one by one.
    for (std::uint32_t i = 0; i < kWindows; ++i) {
        Writer w(Op::Publish, 3);
        w.Record(WindowRecord{handles[i], 0, 1, 0, 0, "Win", title});
        c.Put(w.Frame());
    }
    for (std::uint32_t i = 0; i < kWindows; ++i) {
        ASSERT_EQ(static_cast<Op>(c.Frame()[0]), Op::Ok);
    }
    // The place to go on from: 0 asks for the first page, each reply gives the value for the next
    // request, and 0 in a reply means there are no more.
    std::uint64_t after = 0;
    std::uint32_t seen = 0, pages = 0;
    std::uint32_t last = 0;
    do {
        std::vector<std::uint8_t> body;
        Writer w(Op::TopLevel, 5);
        w.U64(after);
        ASSERT_EQ(c.Call(w, &body), Op::Windows) << "page " << pages;
        Reader r(body.data(), body.size());
        r.ReadOp();
        r.U32();
        for (std::uint32_t n = r.U32(); n > 0; --n) {
            WindowRecord rec = r.Record();
            // last is kept from page to page, so a window repeated or out of order at a page
            // boundary is caught as well.
            EXPECT_GT(rec.hwnd, last) << "oldest first, none twice";
            last = rec.hwnd;
            ++seen;
        }
        after = r.U64();
        ++pages;
    } while (after != 0 && pages < 100);
    EXPECT_EQ(seen, kWindows);
    // One page would mean the list fitted into a single frame and paging was never tried.
    EXPECT_GT(pages, 1u);
}

TEST_F(BrokerTest, AnAtomNumberBeyondSixteenBitsIsNotCutToAnother)
{
    Raw c(dir);
    std::uint32_t atom = c.OkValue(std::move(Writer(Op::AtomAdd, 2).Str("Item")));
    ASSERT_NE(atom, 0u);
    // Both values keep the atom's low 16 bits: for 0xC001 they are 0x1C001 and 0xFFFFC001. Cutting
    // them would name or delete the real atom.
    for (std::uint32_t wide : {atom + 0x10000u, atom | 0xFFFF0000u}) {
        std::vector<std::uint8_t> body;
        Writer w(Op::AtomName, 3);
        w.U32(wide);
        ASSERT_EQ(c.Call(w, &body), Op::Text);
        EXPECT_EQ(body[5], 0) << std::hex << wide;
        EXPECT_EQ(c.OkValue(std::move(Writer(Op::AtomDelete, 2).U32(wide))), 0u) << std::hex << wide;
    }
}

TEST_F(BrokerTest, PublishingAnotherClientsHandleNamesTheFault)
{
    Raw owner(dir), other(dir);
    std::uint32_t hwnd = FirstHandle(owner);
    ASSERT_EQ(PublishAs(owner, hwnd, "mine"), Op::Ok);
    std::uint32_t fault = 0;
    EXPECT_EQ(PublishAs(other, hwnd, "taken", &fault), Op::Error);
    EXPECT_EQ(fault, static_cast<std::uint32_t>(Fault::NotYours));
    // The owner looks its window up again, because the refused publish must not have changed the
    // title.
    std::vector<std::uint8_t> body;
    Writer w(Op::Lookup, 4);
    w.U32(hwnd);
    ASSERT_EQ(owner.Call(w, &body), Op::Window);
    Reader r(body.data(), body.size());
    r.ReadOp();
    r.U32();
    ASSERT_EQ(r.U8(), 1);
    EXPECT_EQ(r.Record().title, "mine");
}

TEST_F(BrokerTest, TheHandleSpaceEndsInsteadOfWrapping)
{
    // The fixture's broker is not needed here. TearDown will call Stop and Join on it once more,
    // so both must bear being called twice.
    broker.Stop();
    broker.Join();
    Broker late(dir + "/late");
    // Set before the start, since clients get their handles from this value on. One range of 256
    // is still given out at 0xFFFF0000, then the broker refuses, well before the 32-bit numbers
    // would wrap.
    late.SetNextHandle(0xFFFF0000u);
    std::string error;
    ASSERT_TRUE(late.Start(&error)) << error;
    Raw c(dir + "/late");
    std::uint32_t count = 0;
    EXPECT_EQ(FirstHandle(c, &count), 0xFFFF0000u);
    EXPECT_EQ(count, 256u);
    EXPECT_EQ(FirstHandle(c, &count), 0u);
    EXPECT_EQ(count, 0u) << "a wrapped range would hand out other clients' handles";
    late.Stop();
    late.Join();
}

TEST_F(LimitedBroker, EachClientHoldsABoundedShare)
{
    Raw greedy(dir), other(dir);
    // Atoms: new names stop at the limit; more references to known ones and other clients go on.
    for (int i = 0; i < 8; ++i) {
        EXPECT_NE(greedy.OkValue(std::move(Writer(Op::AtomAdd, 2).Str("a" + std::to_string(i)))), 0u);
    }
    EXPECT_EQ(greedy.OkValue(std::move(Writer(Op::AtomAdd, 2).Str("a8"))), 0u);
    // "A0" is the known "a0" in another case, so it adds a reference and needs no room in the full
    // share of 8.
    EXPECT_NE(greedy.OkValue(std::move(Writer(Op::AtomAdd, 2).Str("A0"))), 0u);
    std::uint32_t theirs = other.OkValue(std::move(Writer(Op::AtomAdd, 2).Str("b0")));
    EXPECT_NE(theirs, 0u);
    // An atom deleted by anyone frees its maker's share.
    std::uint32_t a1 = greedy.OkValue(std::move(Writer(Op::AtomFind, 2).Str("a1")));
    // Deleting a1 brings the greedy client down to 7 names, so a9 fits as its eighth although
    // another client did the deleting.
    EXPECT_EQ(other.OkValue(std::move(Writer(Op::AtomDelete, 2).U32(a1))), 1u);
    EXPECT_NE(greedy.OkValue(std::move(Writer(Op::AtomAdd, 2).Str("a9"))), 0u);

    // Blocks: bytes and count.
    std::uint32_t big = greedy.OkValue(std::move(Writer(Op::MemAlloc, 2).U32(0).U32(1000)));
    EXPECT_NE(big, 0u);
    // 1000 bytes are held already, and 100 more would make 1100, above the limit of 1024. The
    // other client has a share of its own and gets its block.
    EXPECT_EQ(greedy.OkValue(std::move(Writer(Op::MemAlloc, 2).U32(0).U32(100))), 0u);
    EXPECT_NE(other.OkValue(std::move(Writer(Op::MemAlloc, 2).U32(0).U32(100))), 0u);
    EXPECT_EQ(other.OkValue(std::move(Writer(Op::MemFree, 2).U32(big))), 1u);
    EXPECT_NE(greedy.OkValue(std::move(Writer(Op::MemAlloc, 2).U32(0).U32(100))), 0u);

    // Windows and handle ranges.
    std::uint32_t first = FirstHandle(greedy);
    EXPECT_EQ(PublishAs(greedy, first), Op::Ok);
    // This is the second window, so the share of 2 is used up. Publishing a third is an error with
    // its own fault, while publishing the first again only updates it.
    EXPECT_EQ(PublishAs(greedy, first + 1), Op::Ok);
    std::uint32_t fault = 0;
    EXPECT_EQ(PublishAs(greedy, first + 2, "", &fault), Op::Error);
    EXPECT_EQ(fault, static_cast<std::uint32_t>(Fault::OverQuota));
    EXPECT_EQ(PublishAs(greedy, first, "renamed"), Op::Ok) << "a known window may change";
    std::uint32_t count = 0;
    // The greedy client already took one range for its windows. This second one brings it to 512,
    // so the next request comes back with a count of 0.
    FirstHandle(greedy, &count);
    EXPECT_EQ(count, 256u);
    FirstHandle(greedy, &count);
    EXPECT_EQ(count, 0u);
    FirstHandle(other, &count);
    EXPECT_EQ(count, 256u);
}

TEST_F(LimitedBroker, AConnectionThatNeverSaysHelloIsDropped)
{
    Raw silent(dir, false);
    Raw good(dir);
    // Closed waits for up to 5 s, long enough for the limit of 100 ms to run out. The client that
    // greeted must remain, as the count of 1 shows.
    EXPECT_TRUE(silent.Closed());
    Writer w(Op::Stats, 9);
    std::vector<std::uint8_t> body;
    ASSERT_EQ(good.Call(w, &body), Op::Counts);
    Reader r(body.data(), body.size());
    r.ReadOp();
    r.U32();
    r.U32();
    r.U32();
    r.U32();
    EXPECT_EQ(r.U32(), 1u);
}

TEST(SessionFolder, AFallbackFolderTakenByAnotherUserIsPassedOver)
{
    testsupport::TempDir temp{"qbbroker"};
    std::string base = temp.Path();
    ::unsetenv("QB_SESSION_DIR");
    // The values are copied into strings before the environment is changed. A variable that was
    // unset is saved as an empty string, which restore turns back into an unset one.
    std::string xdg = std::getenv("XDG_RUNTIME_DIR") ? std::getenv("XDG_RUNTIME_DIR") : "";
    std::string tmp = std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "";
    std::string home = std::getenv("HOME") ? std::getenv("HOME") : "";
    ::unsetenv("XDG_RUNTIME_DIR");
    ::setenv("TMPDIR", base.c_str(), 1);
    ::setenv("HOME", (base + "/home").c_str(), 1);
    std::string shared = base + "/quorbus-session-" + std::to_string(::getuid());
    // DefaultDir only picks a path and creates nothing, otherwise the mkdir below would fail
    // because the folder was already there.
    EXPECT_EQ(DefaultDir(), shared) << "nobody holds the name yet";
    ASSERT_EQ(::mkdir(shared.c_str(), 0777), 0);
    EXPECT_EQ(DefaultDir(), shared) << "the user's own folder";
    if (::getuid() == 0) {
        ASSERT_EQ(::chown(shared.c_str(), 54321, 54321), 0);
        std::string dir = DefaultDir();
        // When the name in the temporary folder belongs to somebody else, the choice moves to a
        // folder under HOME.
        EXPECT_EQ(dir, base + "/home/.quorbus-session");
        std::string error;
        // The home folder has to be made first, since the session folder lies inside it.
        EXPECT_TRUE(PrepareDir(base + "/home", &error) && PrepareDir(dir, &error)) << error;
    }
    auto restore = [](const char* name, const std::string& v) {
        if (v.empty()) {
            ::unsetenv(name);
        } else {
            ::setenv(name, v.c_str(), 1);
        }
    };
    // The environment belongs to the whole process, so later tests would otherwise look for their
    // folders under this temporary one.
    restore("XDG_RUNTIME_DIR", xdg);
    restore("TMPDIR", tmp);
    restore("HOME", home);
}
