// Server start-up and the server component in one process: the server's DDE objects (DdeServer)
// and a raw shell-open service play the server, the registry is a scratch store, programs that
// end at once or linger stand in for the server program, and the clock is driven.

#include "client/lib/baserver.h"
#include "client/lib/exemodule.h"
#include "platform/vcl/application.h"
#include "platform/vcl/statusbar.h"
#include "platform/win/message.h"
#include "platform/win/tick.h"
#include "platform/win/window.h"
#include "server/dde/ddeserver.h"
#include "tests/client/lib/fakeddeserver.h"
#include "tests/client/lib/messagepump.h"
#include "tests/platform/vcl/rig/scripteddialogs.h"
#include "tests/support/tempdir.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <thread>
#include <unistd.h>

using namespace client;

namespace {

// Empty until the environment's SetUp runs, so only code that runs inside a test may build paths
// from it, not a static initialiser.
std::string g_dir;

class ScratchEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        m_dir = std::make_unique<testsupport::TempDir>("qbstartup");
        g_dir = m_dir->Path();
        ::setenv("QB_REGISTRY_MACHINE", m_dir->File("machine.reg").c_str(), 1);
        ::setenv("QB_REGISTRY_USER", m_dir->File("user.reg").c_str(), 1);
    }
    void TearDown() override { m_dir.reset(); }

private:
    std::unique_ptr<testsupport::TempDir> m_dir;
};

// The constant exists so that the registration runs during static initialisation, before the tests
// start. GoogleTest owns and deletes the environment object.
const auto* const g_env = ::testing::AddGlobalTestEnvironment(new ScratchEnvironment);

constexpr const char* kName = "OrmixQuorbus";
// The key is left open at its last backslash; Entry appends the server name and the closing
// bracket.
constexpr const char* kEntries = "[SOFTWARE\\Brenmar\\DDE Servers\\";

// Replaces the whole store, so nothing registered by an earlier case survives. The temporary
// stream closes at the end of the statement, so the text is in the file before the caller goes on.
void WriteStore(const std::string& text) { std::ofstream(g_dir + "/machine.reg", std::ios::trunc) << text; }

// Builds a key line and its default value: Entry("X", "/p") gives [SOFTWARE\Brenmar\DDE Servers\X]
// and then @="/p". Each entry ends in a newline, so entries can be joined with +.
std::string Entry(const std::string& key, const std::string& path)
{
    return std::string(kEntries) + key + "]\n@=\"" + path + "\"\n";
}

void Register(const std::string& path) { WriteStore(Entry(kName, path)); }

// A program that stays up until it is killed; no arguments needed.
std::string LingeringProgram()
{
    std::string path = g_dir + "/linger.sh";
    // With exec the sleep takes over the shell's process id, so killing that id ends the program
    // itself. Without it the kill would hit only the shell and leave the sleep behind.
    std::ofstream(path, std::ios::trunc) << "#!/bin/sh\nexec sleep 120\n";
    // A file written through a stream has no execute permission, so it is added here, after the
    // stream has closed.
    std::filesystem::permissions(path, std::filesystem::perms::owner_all);
    return path;
}

// A status bar that lives in memory. An index out of range reads as an empty string and is ignored
// on writing, so a wrong panel number shows up as a missing text, not as a crash.
class Bar : public vcl::TCustomStatusBar {
public:
    explicit Bar(int panels) : texts(static_cast<std::size_t>(panels)) {}
    int PanelCount() const override { return static_cast<int>(texts.size()); }
    std::string PanelText(int i) const override
    {
        return i >= 0 && i < PanelCount() ? texts[static_cast<std::size_t>(i)] : std::string();
    }
    void SetPanelText(int i, const std::string& t) override
    {
        if (i >= 0 && i < PanelCount()) {
            texts[static_cast<std::size_t>(i)] = t;
        }
    }
    std::vector<std::string> texts;
};

// Records what a topic request was told. A failed request is answered with a null conversation,
// which looks the same in `last` as no answer yet; `calls` tells the two apart.
class Device : public vcl::TObject {
public:
    void Connected(TBADdeClientConv* conv)
    {
        ++calls;
        last = conv;
    }
    // The event is bound to this object, so the device must stay alive for as long as a request
    // can still be answered.
    TConnectedEvent Cb() { return TConnectedEvent(this, &Device::Connected); }
    int calls = 0;
    TBADdeClientConv* last = nullptr;
};

class Owner : public vcl::TObject {
public:
    void Connected(vcl::TObject*) { ++connected; }
    void Lost(vcl::TObject*) { ++lost; }
    void Ready(TExeModule*) { ++ready; }
    int connected = 0;
    int lost = 0;
    int ready = 0;
};

using clientrig::Pump;
using clientrig::PumpUntil;

// Holds both ends of the conversation and the driven clock. Members are destroyed in reverse
// order, so the component goes before the services it talks to, the DDE server before its topics,
// and the clock last.
class Startup : public ::testing::Test {
protected:
    void TearDown() override
    {
        // The component goes first, while its peers can still take part in the disconnect; the
        // pump then delivers what that left in the queue before the peers go too.
        server.reset();
        Pump();
        shell.reset();
        dde.reset();
        Pump();
    }

    // Makes a fresh component with cleared counters, not yet started: SetServerName does that. The
    // text in `bar` is not cleared here.
    void MakeServer()
    {
        owner.connected = owner.lost = owner.ready = 0;
        server = std::make_unique<TBAServer>();
        server->StatusPanel().SetStatusBar(&bar);
        server->SetOnServerConnected(TServerEvent(&owner, &Owner::Connected));
        server->SetOnDisconnect(TServerEvent(&owner, &Owner::Lost));
    }

    // Can be called again at any time: the first call creates the DDE server, later ones add
    // topics to the running one. An empty list gives a server that has no topic added by the test.
    void Offer(std::initializer_list<const char*> names)
    {
        if (!dde) {
            dde = std::make_unique<DdeServer>();
            ASSERT_TRUE(dde->Create(kName));
        }
        for (const char* n : names) {
            // AddTopic gets a bare pointer and `topics` keeps the ownership, so tests that start
            // over reset `dde` before they clear `topics`.
            topics.push_back(std::make_unique<DdeTopic>(n));
            dde->AddTopic(topics.back().get());
        }
    }

    void OpenShell() { shell = std::make_unique<ddetest::FakeDdeServer>("Quorbus", "System"); }

    // A server started from a program that ends at once, with both services answering.
    void StartConnected()
    {
        // Registration and both services come before SetServerName, so the first connection
        // attempt already finds everything it needs.
        Register("/bin/true");
        Offer({});
        OpenShell();
        MakeServer();
        server->SetServerName(kName);
        // A fatal assertion in a helper returns from the helper only; the calling test carries on.
        ASSERT_TRUE(PumpUntil([&] { return owner.connected > 0; }));
    }

    void Ticks(int n)
    {
        // The clock moves one second at a time with a pump after each step, so a one-second timer
        // gets its turn n times instead of seeing a single jump.
        for (int i = 0; i < n; ++i) {
            tick.Advance(1000);
            Pump();
        }
    }

    std::string Status() const { return bar.texts[0]; }

    win::ManualTickSource tick{1000};
    // Refers to `tick`, so it must be declared after it and is destroyed before it.
    win::ScopedTickSource scoped{tick};
    vcltest::ScriptedDialogs dialogs;
    Bar bar{1};
    Owner owner;
    std::vector<std::unique_ptr<DdeTopic>> topics;
    std::unique_ptr<DdeServer> dde;
    std::unique_ptr<ddetest::FakeDdeServer> shell;
    std::unique_ptr<TBAServer> server;
};

std::vector<std::string> Texts(const vcltest::ScriptedDialogs& d)
{
    std::vector<std::string> out;
    for (const auto& r : d.log) {
        out.push_back(r.text);
    }
    return out;
}

} // namespace

TEST_F(Startup, FindsTheProgramPathInTheStore)
{
    // One slash and 299 letters make 300 characters, long enough to show a path cut at a fixed
    // buffer of 256 or 260.
    const std::string longPath = "/" + std::string(299, 'p');
    struct Case {
        const char* what;
        std::string store;
        std::string path; // empty: not registered
    } cases[] = {
        {"one entry", Entry(kName, "/opt/q/quorbus"), "/opt/q/quorbus"},
        {"name in another case", Entry("ORMIXQUORBUS", "/opt/q/quorbus"), "/opt/q/quorbus"},
        {"two spellings: one key, the later value", Entry("ormixquorbus", "/a") + Entry("ORMIXQUORBUS", "/b"), "/b"},
        {"among other names", Entry("Other", "/x") + Entry(kName, "/y") + Entry("Zed", "/z"), "/y"},
        {"garbage lines skipped", "garbage\n;note\n" + std::string(kEntries) + kName + "]\nnot a value\n@=\"/q\"\n",
         "/q"},
        {"a 300-character path whole", Entry(kName, longPath), longPath},
        {"only other names", Entry("OrmixQuorbusX", "/x") + Entry("Quorbus", "/y"), ""},
        {"no DDE Servers key", "[SOFTWARE\\Brenmar\\Other]\n@=\"/x\"\n", ""},
        {"an empty store", "", ""},
        {"an entry without a path", std::string(kEntries) + kName + "]\n", ""},
    };
    MakeServer();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        WriteStore(c.store);
        dialogs.log.clear();
        // An answer is scripted only where a box is due; the log comparison below then catches
        // both a missing box and an unexpected one.
        if (c.path.empty()) {
            dialogs.Answer(vcl::mrOk);
        }
        EXPECT_EQ(server->FindServerPath(kName), c.path);
        EXPECT_EQ(Texts(dialogs), c.path.empty() ? std::vector<std::string>{"OrmixQuorbus has not been registered."}
                                                 : std::vector<std::string>{});
    }
}

TEST_F(Startup, AServerThatCannotBeStartedIsReported)
{
    struct Case {
        const char* what;
        std::string store;
        // The boxes that come before the final "Could not start server." box.
        std::vector<std::string> firstBoxes;
    } cases[] = {
        {"not registered", Entry("Other", "/bin/true"), {"OrmixQuorbus has not been registered."}},
        {"registered program missing", Entry(kName, g_dir + "/no-such-program"), {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        WriteStore(c.store);
        dialogs.log.clear();
        MakeServer();
        // The <= queues one answer more than firstBoxes holds, for the closing box: two for the
        // unregistered server, one for the missing program.
        for (std::size_t i = 0; i <= c.firstBoxes.size(); ++i) {
            dialogs.Answer(vcl::mrOk);
        }
        server->SetServerName(kName);
        auto texts = Texts(dialogs);
        ASSERT_EQ(texts.size(), c.firstBoxes.size() + 1);
        for (std::size_t i = 0; i < c.firstBoxes.size(); ++i) {
            EXPECT_EQ(texts[i], c.firstBoxes[i]);
        }
        const std::string prefix = "Could not start server. ";
        // Only the fixed start is compared, because the rest is the system's own wording; the next
        // check just asks that some reason follows.
        EXPECT_EQ(texts.back().substr(0, prefix.size()), prefix);
        EXPECT_GT(texts.back().size(), prefix.size()) << "the system's reason is missing";
        EXPECT_EQ(server->ServerName(), "");
        EXPECT_EQ(Status(), "Not Active.");
        EXPECT_EQ(server->Module().GetState(), TExeModule::Stopped);
        server.reset();
    }
}

TEST_F(Startup, AProgramThatEndsAtOnceIsReadyAtOnce)
{
    StartConnected();
    EXPECT_EQ(owner.connected, 1);
    EXPECT_TRUE(server->ShellConversation().Connected());
    EXPECT_TRUE(server->SystemConversation().Connected());
    EXPECT_FALSE(server->Module().FoundRunning());
}

TEST_F(Startup, AProgramThatStaysUpIsReadyAfterTwentyWaits)
{
    Register(LingeringProgram());
    Offer({});
    OpenShell();
    MakeServer();
    server->SetServerName(kName);
    ASSERT_EQ(server->Module().GetState(), TExeModule::Starting);
    win::DWORD pid = server->Module().ProcessId();
    ASSERT_NE(pid, 0u);

    // A second start while one is under way starts nothing.
    server->Module().Start(g_dir + "/linger.sh", win::SW_HIDE, {});
    EXPECT_EQ(server->Module().ProcessId(), pid);

    // Moves the driven clock in steps of 100 ms, at most 80 of them, until the component reports
    // the connection. The short real sleep lets the waiting thread get back into its wait before
    // the clock moves again.
    int advanced = 0;
    while (owner.connected == 0 && advanced < 8000) {
        std::this_thread::sleep_for(std::chrono::milliseconds(3)); // let the waiting thread wait
        tick.Advance(100);
        advanced += 100;
        Pump();
    }
    ::kill(static_cast<pid_t>(pid), SIGKILL);
    EXPECT_EQ(owner.connected, 1);
    // The program never ends by itself here, so readiness may come only after all the waits have
    // run out: kWaits times kWaitMs on the driven clock. Less would mean that a wait was cut
    // short.
    EXPECT_GE(advanced, TExeModuleThread::kWaits * static_cast<int>(TExeModuleThread::kWaitMs));
}

TEST_F(Startup, DestroyingTheModuleWhileItWaitsEndsTheWaitWithoutACallback)
{
    auto module = std::make_unique<TExeModule>();
    module->Start(LingeringProgram(), win::SW_HIDE, TExeModuleEvent(&owner, &Owner::Ready));
    ASSERT_EQ(module->GetState(), TExeModule::Starting);
    // The process id has to be read now, because the module that knows it is gone after the reset
    // and the program still has to be killed.
    auto pid = static_cast<pid_t>(module->ProcessId());
    module.reset(); // the clock never moves: only the stop request ends the wait
    // Gives a callback that was wrongly left in the queue the chance to arrive, so that the zero
    // below means something.
    Pump();
    ::kill(pid, SIGKILL);
    EXPECT_EQ(owner.ready, 0);
}

// The program ends at once but no shell-open service exists yet, so the first attempt fails and
// the component goes on to retry. Each case decides at which tick the service appears.
TEST_F(Startup, ShellOpenRetriesOnceASecond)
{
    struct Case {
        const char* what;
        int answersAt; // retry tick at which the shell-open service appears; 0: never
    } cases[] = {{"answering at try 10", 10}, {"answering at the last try", 25}, {"never", 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Register("/bin/true");
        Offer({"Net(A)"});
        dialogs.log.clear();
        MakeServer();
        server->SetServerName(kName);
        Device device;
        server->ConnectTopic("Net(A)", device.Cb(), &device);
        // The topic is requested before the server is ready, so the request is queued and answered
        // only when the start succeeds or fails.
        EXPECT_EQ(server->QueuedCount(), 1);
        ASSERT_TRUE(PumpUntil([&] { return server->Retrying(); }));
        EXPECT_EQ(server->RetriesLeft(), TBAServer::kRetries);
        for (int t = 1; t <= TBAServer::kRetries; ++t) {
            // The service is opened before the clock moves, so that try t is the first to find it.
            if (t == c.answersAt) {
                OpenShell();
            }
            // The answer is queued only just before the last tick, the one place where the failure
            // box is allowed.
            if (c.answersAt == 0 && t == TBAServer::kRetries) {
                dialogs.Answer(vcl::mrOk);
            }
            Ticks(1);
            // For answersAt 10 this is false at ticks 1 to 9 and true from 10 on, so the loop also
            // shows that the connection is reported once and not again at later ticks.
            bool connected = c.answersAt != 0 && t >= c.answersAt;
            ASSERT_EQ(owner.connected, connected ? 1 : 0) << "tick " << t;
            if (c.answersAt == 0 && t < TBAServer::kRetries) {
                ASSERT_TRUE(dialogs.log.empty()) << "tick " << t;
            }
        }
        // Ticks past the end show that the retry timer has stopped: no further box and no second
        // answer to the device.
        Ticks(3);
        if (c.answersAt) {
            EXPECT_TRUE(dialogs.log.empty());
            EXPECT_EQ(device.calls, 1);
            ASSERT_NE(device.last, nullptr);
            EXPECT_TRUE(device.last->Connected());
            // The lost-connection handler is in place on this path too.
            server->ShellConversation().Disconnect();
            // The test drops the conversation itself and then sends a command; it is that attempt
            // to use it that is expected to report the loss.
            server->OpenNetworkFile("/n/x.net");
            EXPECT_EQ(owner.lost, 1);
        } else {
            EXPECT_EQ(Texts(dialogs), std::vector<std::string>{"Unable to establish communication with server"});
            EXPECT_EQ(Status(), "NotActive");
            // A queued request is answered even when the start fails, once and with a null
            // conversation, and the queue is left empty.
            EXPECT_EQ(device.calls, 1);
            EXPECT_EQ(device.last, nullptr);
            EXPECT_EQ(server->QueuedCount(), 0);
            EXPECT_EQ(owner.connected, 0);
        }
        server.reset();
        Pump();
        shell.reset();
        dde.reset();
        topics.clear();
        Pump();
    }
}

TEST_F(Startup, TheFirstAttemptInstallsTheLostConnectionHandler)
{
    StartConnected();
    server->ShellConversation().Disconnect();
    server->OpenNetworkFile("/n/x.net");
    EXPECT_EQ(owner.lost, 1);
}

TEST_F(Startup, ATopicAskedForTwiceSharesOneConversation)
{
    // Creates the DDE server with the topic; the empty Offer inside StartConnected then keeps this
    // server and adds nothing.
    Offer({"Net(A)"});
    StartConnected();
    Device first, second;
    server->ConnectTopic("Net(A)", first.Cb(), &first);
    server->ConnectTopic("Net(A)", second.Cb(), &second);
    // No pump comes before this check: with the server connected and the topic on offer,
    // ConnectTopic answers within the call.
    ASSERT_NE(first.last, nullptr);
    EXPECT_EQ(first.last, second.last);
    ASSERT_NE(server->FindTopicInfo("Net(A)"), nullptr);
    EXPECT_EQ(server->FindTopicInfo("Net(A)")->Count, 2);
    // The shell conversation belongs to another service and is not counted here.
    EXPECT_TRUE(PumpUntil([&] { return dde->GetConversationCount() == 2; })) << "system and one topic";

    // Releases are counted. The first takes the count from 2 to 1 and leaves the conversation open
    // for the other user; the second reaches 0, removes the entry and ends the conversation.
    server->ReleaseTopic("Net(A)");
    EXPECT_TRUE(first.last->Connected());
    EXPECT_NE(Status(), "Not Active.");
    server->ReleaseTopic("Net(A)");
    EXPECT_EQ(server->FindTopicInfo("Net(A)"), nullptr);
    EXPECT_EQ(Status(), "Not Active.");
    EXPECT_TRUE(PumpUntil([&] { return dde->GetConversationCount() == 1; }));
}

TEST_F(Startup, ATopicNotOfferedYetIsWaitedForSixtySeconds)
{
    struct Case {
        const char* what;
        int offeredAfter; // seconds; 0: never
    } cases[] = {{"offered after 30 s", 30}, {"offered at the last try", 60}, {"never offered", 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        dialogs.log.clear();
        StartConnected();
        Device first, second;
        server->ConnectTopic("Net(Late)", first.Cb(), &first);
        server->ConnectTopic("Net(Late)", second.Cb(), &second);
        // Both requests are for the same topic, so they share one waiting entry, and its outcome
        // must reach both devices.
        EXPECT_EQ(server->WaitCount(), 1);
        // For 30 the clock runs 29 ticks, the topic is offered, and tick 30 finds it. When it is
        // never offered, kTries ticks pass without an answer and the tick after them reports the
        // failure.
        int ticks = c.offeredAfter ? c.offeredAfter : TNetworkConfiguration::kTries;
        Ticks(ticks - 1);
        if (c.offeredAfter) {
            Offer({"Net(Late)"});
        } else {
            Ticks(1);
        }
        // Nobody may be told anything before the deciding tick, whether the outcome is success or
        // failure.
        EXPECT_EQ(first.calls + second.calls, 0);
        if (!c.offeredAfter) {
            dialogs.Answer(vcl::mrOk);
        }
        Ticks(1);
        EXPECT_EQ(first.calls, 1);
        EXPECT_EQ(second.calls, 1);
        EXPECT_EQ(server->WaitCount(), 0);
        if (c.offeredAfter) {
            ASSERT_NE(first.last, nullptr);
            EXPECT_EQ(first.last, second.last);
            EXPECT_TRUE(first.last->Connected());
            EXPECT_TRUE(dialogs.log.empty());
            // The table holds it with both users, so releasing reaches it.
            ASSERT_NE(server->FindTopicInfo("Net(Late)"), nullptr);
            EXPECT_EQ(server->FindTopicInfo("Net(Late)")->Count, 2);
            server->ReleaseTopic("Net(Late)");
            server->ReleaseTopic("Net(Late)");
            EXPECT_EQ(server->FindTopicInfo("Net(Late)"), nullptr);
            EXPECT_EQ(Status(), "Not Active.");
        } else {
            EXPECT_EQ(first.last, nullptr);
            EXPECT_EQ(second.last, nullptr);
            EXPECT_EQ(Texts(dialogs), std::vector<std::string>{"Could not open topic: Net(Late)"});
            EXPECT_EQ(Status(), "Not Active.");
        }
        server.reset();
        Pump();
        shell.reset();
        dde.reset();
        topics.clear();
        Pump();
    }
}

TEST_F(Startup, ControlTopicsAreTheTopicsWithoutSystem)
{
    Offer({"Net(A)", "net(a)", "Net(B)"});
    StartConnected();
    vcl::TStringList list;
    server->GetTopics(list);
    // "Net(A)" and "net(a)" are separate topics: names that differ only in case are not merged,
    // and the order of offering is kept.
    EXPECT_EQ(list.Items(), (std::vector<std::string>{"System", "Net(A)", "net(a)", "Net(B)"}));
    // The same list is passed again, so its earlier four entries must be replaced, not added to.
    server->GetControlTopics(list);
    EXPECT_EQ(list.Items(), (std::vector<std::string>{"Net(A)", "net(a)", "Net(B)"}));
}

TEST_F(Startup, TopicsWithoutTheSystemConversationFail)
{
    MakeServer();
    vcl::TStringList list;
    // The old entry shows that the list is emptied even when the call ends in an exception.
    list.Add("stale");
    try {
        server->GetTopics(list);
        FAIL() << "no exception";
    } catch (const vcl::Exception& e) {
        EXPECT_STREQ(e.what(), "Control has not been connected.");
    }
    EXPECT_EQ(list.Count(), 0);
}

// A tab ends an entry, and text after the last tab counts only if there is some. So "A\t" gives
// one entry, while "A\tB\t\t" gives "A", "B" and an empty one, since the second tab after B closes
// an empty entry.
TEST(SplitTabList, SplitsAsTheServerWritesLists)
{
    struct Case {
        std::string text;
        std::vector<std::string> entries;
    } cases[] = {
        {"", {}},           {"A", {"A"}},   {"A\tB", {"A", "B"}},         {"A\t\tB", {"A", "", "B"}},
        {"\tA", {"", "A"}}, {"A\t", {"A"}}, {"A\tB\t\t", {"A", "B", ""}}, {"\t", {""}},
    };
    for (const auto& c : cases) {
        vcl::TStringList list;
        SplitTabList(c.text, list);
        EXPECT_EQ(list.Items(), c.entries) << "reply \"" << c.text << "\"";
    }
}

// The server's system topic answered by a raw server, to give any reply.
class Shutdown : public Startup {
protected:
    // Plays the server's system topic with a fixed count reply. A null reply leaves the item
    // undefined, so the request for it is refused.
    void StartWithSystem(const char* countReply)
    {
        Register("/bin/true");
        system = std::make_unique<ddetest::FakeDdeServer>(kName, "System");
        system->SetItem("Topics", "System\tsystem\tX");
        if (countReply) {
            system->SetItem("Conversation Count", countReply);
        }
        OpenShell();
        MakeServer();
        server->SetServerName(kName);
        ASSERT_TRUE(PumpUntil([&] { return owner.connected > 0; }));
    }
    void TearDown() override
    {
        // The base class takes the component down first, while the system topic it is connected to
        // still exists.
        Startup::TearDown();
        system.reset();
    }
    std::unique_ptr<ddetest::FakeDdeServer> system;
};

// The reply lists "System", "system" and "X". Dropping names without regard to case, or every
// match, would lose the second one too.
TEST_F(Shutdown, OnlyTheFirstSystemEntryIsDropped)
{
    StartWithSystem("1");
    vcl::TStringList list;
    server->GetControlTopics(list);
    EXPECT_EQ(list.Items(), (std::vector<std::string>{"system", "X"}));
}

TEST_F(Shutdown, TheCountReplyDecidesWhetherTheServerCloses)
{
    struct Case {
        const char* reply; // null: the item is refused
        // The server closes only when the whole reply reads as 0 or 1. A larger number, a sign,
        // trailing text, an empty reply or a refusal all leave it running, so doubt never shuts
        // out another client.
        bool closes;
    } cases[] = {
        {"1", true},                 // this client's system conversation is the only one
        {"0", true},   {"2", false}, // someone else holds one
        {"10", false}, {"abc", false}, {"", false}, {"-1", false}, {"1x", false}, {nullptr, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reply ? c.reply : "(refused)");
        StartWithSystem(c.reply);
        // The module still counts as Running although /bin/true has long ended, which is what lets
        // the state after Disconnect show whether the server was closed.
        ASSERT_EQ(server->Module().GetState(), TExeModule::Running);
        if (!c.reply) {
            // The manager's box for the refused request: here and again when the component goes.
            dialogs.Answer(vcl::mrOk);
            dialogs.Answer(vcl::mrOk);
        }
        server->Disconnect();
        EXPECT_EQ(server->Module().GetState(), c.closes ? TExeModule::Stopped : TExeModule::Running);
        server.reset();
        Pump();
        shell.reset();
        system.reset();
        Pump();
    }
}

// The topics are still held when Disconnect is called, so the client's own topic conversations
// must not count as other users.
TEST_F(Startup, TheServerClosesWhenThisClientWasItsLastUser)
{
    struct Case {
        const char* what;
        int topicsHeld;
        bool otherClient;
        bool closes;
    } cases[] = {
        {"system conversation only", 0, false, true},
        {"one topic held", 1, false, true},
        {"three topics held", 3, false, true},
        {"another client connected", 1, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Offer({"Net(A)", "Net(B)", "Net(C)"});
        StartConnected();
        const char* names[] = {"Net(A)", "Net(B)", "Net(C)"};
        Device devices[3];
        for (int i = 0; i < c.topicsHeld; ++i) {
            server->ConnectTopic(names[i], devices[i].Cb(), &devices[i]);
            ASSERT_NE(devices[i].last, nullptr);
        }
        TBADdeClientConv other;
        if (c.otherClient) {
            ASSERT_TRUE(other.Connect(kName, "System"));
        }
        // Waits until the DDE server has seen every conversation, so Disconnect meets a settled
        // count: one for the system topic, one per held topic and one for the other client. With
        // one topic and another client that is 3.
        ASSERT_TRUE(
            PumpUntil([&] { return dde->GetConversationCount() == 1 + c.topicsHeld + (c.otherClient ? 1 : 0); }));
        server->Disconnect();
        EXPECT_EQ(server->Module().GetState(), c.closes ? TExeModule::Stopped : TExeModule::Running);
        other.Disconnect();
        server.reset();
        Pump();
        shell.reset();
        dde.reset();
        topics.clear();
        Pump();
    }
}

TEST_F(Startup, AServerFoundRunningIsUsedAndNeverClosed)
{
    Register("/bin/true");
    Offer({});
    OpenShell();
    bool closed = false;
    // A window of the class the module looks for, made before the start, passes for a server that
    // is already running.
    win::HWND window = win::CreateWindow(TExeModule::kWindowClass, "Quorbus", 0, 0, 0, 0, 0, 0,
                                         [&closed](win::HWND h, win::UINT m, win::WPARAM w,
                                                   win::LPARAM l) -> win::LRESULT {
                                             // The close request is noted and swallowed; the
                                             // default handling would destroy the window. `closed`
                                             // is captured by reference, so the window is
                                             // destroyed before the test returns.
                                             if (m == win::WM_CLOSE) {
                                                 closed = true;
                                                 return 0;
                                             }
                                             return win::DefWindowProc(h, m, w, l);
                                         });
    ASSERT_NE(window, 0u);
    MakeServer();
    server->SetServerName(kName);
    EXPECT_EQ(owner.connected, 1) << "the callback comes within the start";
    EXPECT_TRUE(server->Module().FoundRunning());
    EXPECT_EQ(server->Module().ProcessId(), 0u) << "nothing was started";
    server.reset();
    // Lets a close message that was posted rather than sent arrive before the check.
    Pump();
    EXPECT_FALSE(closed);
    win::DestroyWindow(window);
}

TEST_F(Startup, OpenCommandsCarryThePathWhole)
{
    // One slash, 299 letters and ".net" make 304 characters.
    const std::string longPath = "/" + std::string(299, 'n') + ".net";
    StartConnected();
    shell->AcceptCommand("[open(\"/n/a.net\")]");
    shell->AcceptCommand("[open(\"" + longPath + "\")]");
    server->OpenNetworkFile("/n/a.net");
    server->OpenNetworkFile(longPath);
    ASSERT_TRUE(PumpUntil([&] { return shell->executed.size() == 2; }));
    EXPECT_EQ(shell->executed[1], "[open(\"" + longPath + "\")]");

    // A quote would end the path inside the command: refused before anything is sent.
    dialogs.Answer(vcl::mrOk);
    // Placed into the command unchecked, this would read [open("/n/a")][close("x.net")], two
    // commands instead of one.
    server->OpenNetworkFile("/n/a\")][close(\"x.net");
    Pump();
    ASSERT_EQ(dialogs.log.size(), 1u);
    EXPECT_NE(dialogs.log[0].text.find("quote"), std::string::npos);
    // Still the two commands from above: the refused path never reached the service.
    EXPECT_EQ(shell->executed.size(), 2u);
}

TEST_F(Startup, NetworkFilesAreOpenedInOrderWhenTheServerIsReady)
{
    Register("/bin/true");
    Offer({});
    OpenShell();
    shell->AcceptCommand("[open(\"/n/1.net\")]");
    shell->AcceptCommand("[open(\"/n/2.net\")]");
    MakeServer();
    vcl::TStringList files;
    files.Add("/n/1.net");
    files.Add("/n/2.net");
    // The files are handed over before the start, when nothing can be sent yet; they have to be
    // kept and sent once the connection stands.
    server->SetNetworkDefFiles(files);
    dialogs.log.clear();
    server->SetServerName(kName);
    ASSERT_TRUE(PumpUntil([&] { return shell->executed.size() == 2; }));
    EXPECT_EQ(shell->executed, (std::vector<std::string>{"[open(\"/n/1.net\")]", "[open(\"/n/2.net\")]"}));
}

TEST_F(Startup, TheComponentForgetsAStatusBarThatIsFreed)
{
    StartConnected();
    auto own = std::make_unique<Bar>(2);
    server->StatusPanel().SetStatusBar(own.get());
    // The second panel is chosen, so the text below must land in texts[1] and not in the first
    // panel.
    server->StatusPanel().SetPanelIndex(1);
    Offer({"Net(A)"});
    Device device;
    server->ConnectTopic("Net(A)", device.Cb(), &device);
    server->ReleaseTopic("Net(A)");
    EXPECT_EQ(own->texts[1], "Not Active.");
    own.reset();
    // The component must have dropped its pointer by now; otherwise the status text of the release
    // below would be written to a freed bar.
    EXPECT_EQ(server->StatusPanel().StatusBar(), nullptr);
    server->ConnectTopic("Net(A)", device.Cb(), &device);
    server->ReleaseTopic("Net(A)"); // its status text goes nowhere
}

// No DDE server is created here, so the shell-open service answers but the system topic does not.
// The start then fails at once, without using up the remaining retries.
TEST_F(Startup, ASystemTopicThatDoesNotAnswerFailsTheStart)
{
    struct Case {
        const char* what;
        int shellAt; // 0: at the first attempt, else at that retry tick
        // The text left in the bar depends on the path: a failure at the first attempt leaves the
        // starting text, one during the retries ends in "NotActive".
        const char* status;
    } cases[] = {{"first attempt", 0, "Starting server ..."}, {"retry tick", 3, "NotActive"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Register("/bin/true");
        dialogs.log.clear();
        if (c.shellAt == 0) {
            OpenShell();
        }
        MakeServer();
        dialogs.Answer(vcl::mrOk);
        server->SetServerName(kName);
        Device device;
        server->ConnectTopic("Net(A)", device.Cb(), &device);
        if (c.shellAt) {
            ASSERT_TRUE(PumpUntil([&] { return server->Retrying(); }));
            // For shellAt 3 two ticks pass without the service, then it opens and the third tick
            // finds it.
            Ticks(c.shellAt - 1);
            OpenShell();
            Ticks(1);
        } else {
            ASSERT_TRUE(PumpUntil([&] { return !dialogs.log.empty(); }));
        }
        EXPECT_EQ(Texts(dialogs), std::vector<std::string>{"Unable to establish communication with server"});
        EXPECT_EQ(Status(), c.status);
        EXPECT_EQ(device.calls, 1);
        EXPECT_EQ(device.last, nullptr);
        EXPECT_EQ(owner.connected, 0);
        server.reset();
        Pump();
        shell.reset();
        Pump();
    }
}
