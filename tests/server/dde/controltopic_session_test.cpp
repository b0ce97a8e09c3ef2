// The control server in a second process (dde_control_peer) with the simulated control on a
// pseudo-terminal, driven by clients of this process through the session broker: a client of the
// DDE management library and a raw one.

#include "platform/ddeml/ddeml.h"
#include "tests/platform/win/ddepeer/ddepeer.h"
#include "tests/support/childprocess.h"
#include "tests/support/sessionenvironment.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <unistd.h>

using namespace win;
using ddeml::HCONV;
using ddeml::HDDEDATA;
using ddeml::HSZ;

namespace {

// Each test runs against a server process of its own, which prints its control window and topic
// once it is ready. LibraryClient turns management library transactions into plain text or yes and
// no, while advise data comes in through its callback during message pumping and is kept until
// WaitAdvised looks for it. The raw client unpacks messages itself to check exact bytes and who
// frees what. g_dir is passed to the environment by address and read when a fixture is
// constructed, which is after the environment's own set-up.
std::string g_dir;

const auto* const g_env = ::testing::AddGlobalTestEnvironment(
    new testsupport::SessionEnvironment(QB_TEST_BROKER, &g_dir));

class ControlServer : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string line;
        ASSERT_TRUE(peer.ReadLine(&line, 30000)) << "the server did not start";
        std::istringstream in(line);
        // The line reads "ready", the window, the topic. Extraction stops at white space, so a
        // topic with a space in it would be cut short.
        std::string word;
        in >> word >> control >> topic;
        ASSERT_EQ(word, "ready") << line;
    }
    void TearDown() override
    {
        // The window belongs to the other process, so it is asked to close by message, and the
        // wait lets that process end before the next test starts its own.
        PostMessage(control, WM_CLOSE, 0, 0);
        peer.Wait(20000);
    }

    // Built with the fixture, before SetUp, which then only has to wait for the ready line.
    testsupport::ChildProcess peer{QB_TEST_PEER, {g_dir, QB_SIM_VALUES}};
    HWND control = 0;
    std::string topic;
};

// A client of the management library, recording what arrives.
class LibraryClient {
public:
    LibraryClient()
    {
        using namespace ddeml;
        // The callback captures this, so the object must stay where it is until the destructor has
        // uninitialized the instance.
        DdeInitialize(
            &m_inst,
            [this](UINT type, UINT, HCONV, HSZ, HSZ, HDDEDATA data, ULONG_PTR, ULONG_PTR) -> HDDEDATA {
                if (type == XTYP_ADVDATA) {
                    // The text is copied here because the data handle is good only during the
                    // callback.
                    m_advised.push_back(Text(data));
                }
                return ddeml::DDE_FACK;
            },
            APPCMD_CLIENTONLY, 0);
    }
    ~LibraryClient()
    {
        // The conversation and the strings belong to the instance, so they go before it is
        // uninitialized.
        if (m_conv) {
            ddeml::DdeDisconnect(m_conv);
        }
        for (HSZ h : m_strings) {
            ddeml::DdeFreeStringHandle(m_inst, h);
        }
        ddeml::DdeUninitialize(m_inst);
    }
    bool Connect(const std::string& topic)
    {
        m_conv = ddeml::DdeConnect(m_inst, Str("OrmixQuorbus"), Str(topic), nullptr);
        return m_conv != 0;
    }
    HSZ Str(const std::string& s)
    {
        HSZ h = ddeml::DdeCreateStringHandle(m_inst, s, ddeml::CP_WINANSI);
        // Every handle is kept until the destructor, so callers can pass Str() straight into a
        // call without freeing it.
        m_strings.push_back(h);
        return h;
    }
    // The text of a request; nullopt-like "<refused>" when refused.
    std::string Request(const std::string& item)
    {
        // Waits up to 10 seconds. A timeout also returns a null handle, so "<refused>" covers both
        // cases.
        HDDEDATA d = ddeml::DdeClientTransaction(nullptr, 0, m_conv, Str(item), CF_TEXT, ddeml::XTYP_REQUEST, 10000,
                                                 nullptr);
        if (!d) {
            return "<refused>";
        }
        std::string t = Text(d);
        ddeml::DdeFreeDataHandle(d);
        return t;
    }
    bool Advise(const std::string& item)
    {
        // Without XTYPF_NODATA each update carries its data, and XTYPF_ACKREQ has the server wait
        // for the acknowledgement the callback returns.
        return ddeml::DdeClientTransaction(nullptr, 0, m_conv, Str(item), CF_TEXT,
                                           ddeml::XTYP_ADVSTART | ddeml::XTYPF_ACKREQ, 10000, nullptr) != 0;
    }
    bool Poke(const std::string& item, const std::string& text)
    {
        // The size counts the terminating NUL, so "2500" goes out as 5 bytes.
        return ddeml::DdeClientTransaction(reinterpret_cast<const BYTE*>(text.c_str()), DWORD(text.size() + 1), m_conv,
                                           Str(item), CF_TEXT, ddeml::XTYP_POKE, 10000, nullptr) != 0;
    }
    bool Execute(const std::string& command)
    {
        return ddeml::DdeClientTransaction(reinterpret_cast<const BYTE*>(command.c_str()), DWORD(command.size() + 1),
                                           m_conv, 0, 0, ddeml::XTYP_EXECUTE, 10000, nullptr) != 0;
    }
    // Waits for advise data satisfying `match`.
    bool WaitAdvised(const std::function<bool(const std::string&)>& match, int ms = 10000)
    {
        auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (std::chrono::steady_clock::now() < until) {
            for (auto it = m_advised.begin(); it != m_advised.end(); ++it) {
                if (match(*it)) {
                    // Drops the match and everything before it, so a later wait sees only newer
                    // data. With 1500, 2500, 2500 held, a match on 2500 leaves one 2500.
                    m_advised.erase(m_advised.begin(), it + 1);
                    return true;
                }
            }
            // Sleeps for at most 20 ms at a time, then pumps. The callback adds to m_advised only
            // here, outside the loop above, so its iterators stay valid.
            MsgWaitForMultipleObjects(0, nullptr, false, 20);
            PumpMessages();
        }
        return false;
    }

private:
    static std::string Text(HDDEDATA data)
    {
        std::string text;
        DWORD size = 0;
        if (BYTE* p = ddeml::DdeAccessData(data, &size)) {
            // Stops at the first NUL but never reads past the block, so data without a NUL is
            // still handled. If access fails, the text stays empty.
            text.assign(reinterpret_cast<const char*>(p), strnlen(reinterpret_cast<const char*>(p), size));
            ddeml::DdeUnaccessData(data);
        }
        return text;
    }

    DWORD m_inst = 0;
    HCONV m_conv = 0;
    std::vector<HSZ> m_strings;
    std::vector<std::string> m_advised;
};

TEST_F(ControlServer, AnAdvisedValueIsPokedAndItsNewValueArrivesAfterAPoll)
{
    EXPECT_EQ(topic, "plant.net(PUMP)");
    LibraryClient client;
    ASSERT_TRUE(client.Connect(topic));
    // The item is advised in lower case and poked in mixed case; both name the same value.
    ASSERT_TRUE(client.Advise("pump.speed.setpoint"));
    EXPECT_TRUE(client.WaitAdvised([](const std::string& t) { return t == "1500"; })) << "the first poll";
    EXPECT_TRUE(client.Poke("Pump.Speed.Setpoint", "2500"));
    EXPECT_TRUE(client.WaitAdvised([](const std::string& t) { return t == "2500"; })) << "a poll after the write";
    EXPECT_EQ(client.Request("Pump.Speed.Setpoint"), "2500") << "from the held value";
    // The maximum is 5000, as the descriptor in the raw client test shows, so 9000 is refused.
    EXPECT_FALSE(client.Poke("Pump.Speed.Setpoint", "9000")) << "beyond its maximum";
    EXPECT_FALSE(client.Poke("Pump.Speed.Actual", "1")) << "read-only";
}

TEST_F(ControlServer, IdentityStatusAndCommandsAgainstTheSimulatedControl)
{
    LibraryClient client;
    ASSERT_TRUE(client.Connect(topic));
    struct Row {
        const char* item;
        const char* text;
    };
    const Row rows[] = {{"Protocol ID", "QB-2"},     {"System ID", "SIMCTL 1.0"}, {"Control ID", "PUMP"},
                        {"Application ID", "APP-7"}, {"Product ID", "P-100"},     {"Configuration ID", "CFG-1"},
                        {"Control Status", "1"},     {"Run Mode", "0"},           {"Pump.Drive.Mode", "M"}};
    for (const Row& r : rows) {
        EXPECT_EQ(client.Request(r.item), r.text) << r.item;
    }
    EXPECT_TRUE(client.Poke("Configuration ID", "CFG-2\r\nignored"));
    // The request may follow the poke at once, because its read waits behind the write that is
    // still out.
    EXPECT_EQ(client.Request("Configuration ID"), "CFG-2");

    EXPECT_TRUE(client.Execute("Shutdown"));
    // The acknowledgement only says the command was accepted; its outcome is read from the item
    // named after it with ".Result".
    EXPECT_EQ(client.Request("Shutdown.Result"), "0");
    EXPECT_EQ(client.Request("Run Mode"), "1") << "run status 1: in I/O lock";
    EXPECT_TRUE(client.Execute("SaveValues"));
    EXPECT_EQ(client.Request("SaveValues.Result"), "0");
    EXPECT_FALSE(client.Execute("BeginProgrammingMode(1024)"));
    EXPECT_FALSE(client.Execute("Foo"));
    EXPECT_EQ(client.Request("Control Status"), "1") << "the server goes on";
}

TEST_F(ControlServer, ARawClientSeesDescriptorsTextsAndPokeRefusals)
{
    ddepeer::RawPeer me("QbRawControlClient");
    me.onMessage = [](const MSG& m, LRESULT*) { return m.message == WM_DDE_INITIATE; };
    HWND conv = me.Initiate("OrmixQuorbus", topic);
    ASSERT_TRUE(conv);
    auto data = [&](const std::string& item, UINT format) {
        EXPECT_TRUE(me.Post(conv, WM_DDE_REQUEST, MAKELPARAM(static_cast<WORD>(format), GlobalAddAtom(item))));
        MSG m;
        std::string bytes;
        if (!me.WaitFor(WM_DDE_DATA, &m, 10000)) {
            ADD_FAILURE() << "no data for " << item;
            return bytes;
        }
        UINT_PTR block = 0;
        UINT_PTR atom = 0;
        UnpackDDElParam(WM_DDE_DATA, m.lParam, &block, &atom);
        FreeDDElParam(WM_DDE_DATA, m.lParam);
        auto h = static_cast<HGLOBAL>(block);
        auto* p = static_cast<const char*>(GlobalLock(h));
        // Skips the 4 header bytes and leaves out 2 at the end: an 11-byte block gives the 5 bytes
        // of "1500" and its NUL. The copy is made before the block is unlocked and freed.
        bytes.assign(p + 4, GlobalSize(h) - 6);
        GlobalUnlock(h);
        GlobalFree(h);
        GlobalDeleteAtom(static_cast<ATOM>(atom));
        return bytes;
    };
    struct Row {
        const char* item;
        UINT format;
        std::string bytes;
    };
    // Lengths are given because the texts hold NULs: 2 bytes, "0" with its NUL and "5000" with its
    // NUL make 9. The literal is split so that a digit is not read as part of the escape before
    // it.
    const Row rows[] = {
        {"Pump.Speed.Setpoint", 0x200,
         std::string("\x02\x04"
                     "0\0"
                     "5000\0",
                     9)},
        {"Pump.Speed.Actual", 0x200, std::string("\x01\x04\0", 3)},
        {"Control Status", 0x200, std::string("\x01\x50\0", 3)},
        {"Run Mode", 0x200, std::string("\x01\x01\0", 3)},
        {"Reset.Result", 0x200, std::string("\x01\x02\0", 3)},
        {"Pump.Speed.Setpoint", CF_TEXT, std::string("1500\0", 5)},
        {"Control ID", CF_TEXT, std::string("PUMP\0", 5)},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(data(r.item, r.format), r.bytes) << r.item;
    }
    auto pokeAck = [&](const std::string& item, const std::string& text) {
        HGLOBAL b = ddepeer::MakePoke(text, true);
        EXPECT_TRUE(me.Post(conv, WM_DDE_POKE, PackDDElParam(WM_DDE_POKE, b, GlobalAddAtom(item))));
        MSG m;
        EXPECT_TRUE(me.WaitFor(WM_DDE_ACK, &m, 10000));
        UINT_PTR status = 0;
        UINT_PTR atom = 0;
        UnpackDDElParam(WM_DDE_ACK, m.lParam, &status, &atom);
        FreeDDElParam(WM_DDE_ACK, m.lParam);
        GlobalDeleteAtom(static_cast<ATOM>(atom));
        // An accepted poke leaves its block to the server, as it was made with the release flag;
        // after a refusal the client must free it.
        if (!(status & DDE_FACK)) {
            GlobalFree(b);
        }
        return (status & DDE_FACK) != 0;
    };
    // One above the maximum of 5000, the smallest whole number out of range.
    EXPECT_FALSE(pokeAck("Pump.Speed.Setpoint", "5001"));
    std::string line;
    ASSERT_TRUE(peer.ReadLine(&line, 10000));
    // The server process prints its boxes as lines: the message text stands before " | ", and the
    // item name is looked for in the whole line.
    EXPECT_EQ(line.substr(0, line.find(" | ")), "box Invalid write on a value; new value outside of valid range.");
    EXPECT_NE(line.find("Pump.Speed.Setpoint"), std::string::npos) << line;
    EXPECT_FALSE(pokeAck("Pump.Speed.Setpoint", "fast"));
    // Leading digits are enough: "12abc" is taken as 12 and reads back as "12", while "fast" has
    // none and is refused.
    EXPECT_TRUE(pokeAck("Pump.Speed.Setpoint", "12abc"));
    EXPECT_EQ(data("Pump.Speed.Setpoint", CF_TEXT), std::string("12\0", 3));
    me.Post(conv, WM_DDE_TERMINATE, 0);
    MSG m;
    EXPECT_TRUE(me.WaitFor(WM_DDE_TERMINATE, &m));
}

} // namespace
