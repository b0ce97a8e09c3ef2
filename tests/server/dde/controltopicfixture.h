#pragma once

// A control topic in this process: a scripted control line behind a real QBControl, the control
// server with the topic populated, a raw DDE client with one conversation on it, and a scripted
// screen for the server's boxes. Nothing is timed: the line moves only when the test answers.

#include "platform/win/dde.h"
#include "server/app/msg/scriptedmsgboxpresenter.h"
#include "server/app/msg/servermsgbox.h"
#include "server/dde/quorbusddeserver.h"
#include "server/model/values/modifiablevalue.h"
#include "tests/platform/win/ddepeer/ddepeer.h"
#include "tests/support/scriptedlink.h"
#include "tests/support/valuebuilders.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace topictest {

using testsupport::ScriptedLink;

using namespace win;
using Bytes = std::vector<std::uint8_t>;

using testsupport::Handle;
using testsupport::Make;
using testsupport::Text;

struct Data {
    bool ackReq = false;
    std::string bytes; // the data, NUL included
};

class ControlTopicTest : public ::testing::Test {
public: // the case tables drive the fixture too
    explicit ControlTopicTest(int address = -1, bool connect = true) : link(address), m_connect(connect)
    {
        // Our own initiate broadcasts reach this window too.
        client.onMessage = [](const MSG& m, LRESULT*) { return m.message == WM_DDE_INITIATE; };
    }

    void SetUp() override
    {
        baseline = ddepeer::LiveCounts();
        if (m_connect) {
            link.ConnectNow();
        }
        ASSERT_TRUE(server.Create("OrmixQuorbus"));
    }

    void TearDown() override
    {
        if (conv) {
            client.Post(conv, WM_DDE_TERMINATE, 0);
            MSG m;
            client.WaitFor(WM_DDE_TERMINATE, &m, 2000);
        }
        server.DeleteTopic(topic);
        topic = nullptr;
        EXPECT_EQ(ddepeer::LiveCounts(), baseline) << "atoms or blocks left behind";
    }

    template <class T>
    ModifiableValue<T>* AddModifiable(const std::string& name, std::uint32_t handle, const T& minimum, const T& maximum,
                                      std::uint8_t access = 2)
    {
        auto* v = new ModifiableValue<T>(&link.Conn(), Text(name), Handle(handle), access, minimum, maximum);
        control.GetValueSet().Adopt(v);
        return v;
    }
    template <class T>
    ReadableValue<T>* AddReadable(const std::string& name, std::uint32_t handle)
    {
        auto* v = new ReadableValue<T>(&link.Conn(), Text(name), Handle(handle), 1);
        control.GetValueSet().Adopt(v);
        return v;
    }

    // Makes and populates the topic and opens the client's conversation.
    void Open()
    {
        topic = static_cast<QuorbusDdeTopic*>(server.GetOrCreateTopic("plant.net(A)", &control, &box));
        topic->Populate(&control, &box);
        conv = client.Initiate("OrmixQuorbus", "plant.net(A)");
        ASSERT_TRUE(conv);
    }

    void Post(UINT msg, LPARAM lParam, HWND on = 0)
    {
        ASSERT_TRUE(client.Post(on ? on : conv, msg, lParam));
        Pump();
    }
    // Lets the server handle everything posted so far; what reaches the client stays in its inbox.
    void Pump() { client.NothingFor(WM_APP + 0x3FFF, 0); }
    // Answers every modeless box on screen with its first button.
    void CloseBoxes()
    {
        while (screen.OpenCount() > 0) {
            ASSERT_TRUE(screen.Press(screen.Open().buttons.front().id));
        }
    }
    // The server's box texts shown since `from`, closing them as they come.
    std::vector<std::string> BoxesSince(std::size_t from)
    {
        std::vector<std::string> texts;
        for (std::size_t i = from; i < screen.History().size(); ++i) {
            texts.push_back(screen.History()[i].layout.text);
        }
        CloseBoxes();
        return texts;
    }
    void Request(const std::string& item, UINT format = CF_TEXT, HWND on = 0)
    {
        Post(WM_DDE_REQUEST, MAKELPARAM(static_cast<WORD>(format), GlobalAddAtom(item)), on);
    }
    void Advise(const std::string& item, short format = CF_TEXT)
    {
        m_pending = ddepeer::MakeAdvise(true, false, format);
        Post(WM_DDE_ADVISE, PackDDElParam(WM_DDE_ADVISE, m_pending, GlobalAddAtom(item)));
    }
    void Poke(const std::string& item, std::string_view text, short format = CF_TEXT)
    {
        m_pending = ddepeer::MakePoke(text, true, format);
        Post(WM_DDE_POKE, PackDDElParam(WM_DDE_POKE, m_pending, GlobalAddAtom(item)));
    }
    // Raw poke data without the NUL the helpers add.
    void PokeBytes(const std::string& item, const std::string& bytes)
    {
        HGLOBAL b = GlobalAlloc(GMEM_MOVEABLE | GMEM_DDESHARE, 4 + bytes.size());
        auto* p = static_cast<BYTE*>(GlobalLock(b));
        p[0] = 0;
        p[1] = 0x20; // fRelease
        p[2] = CF_TEXT;
        p[3] = 0;
        std::copy(bytes.begin(), bytes.end(), p + 4);
        GlobalUnlock(b);
        m_pending = b;
        Post(WM_DDE_POKE, PackDDElParam(WM_DDE_POKE, b, GlobalAddAtom(item)));
    }
    void Execute(const std::string& command, HWND on = 0)
    {
        m_executeAck = true;
        Post(WM_DDE_EXECUTE, static_cast<LPARAM>(ddepeer::MakeCommands(command)), on);
    }

    // The acknowledgement of the last request, poke, advise or execute: true when positive. With
    // `atomAck` it is taken as one that carries an item atom, whatever was sent last.
    bool TakeAck(bool atomAck = false)
    {
        MSG m;
        EXPECT_TRUE(client.WaitFor(WM_DDE_ACK, &m, 2000)) << "no acknowledgement";
        UINT_PTR status = 0;
        UINT_PTR high = 0;
        UnpackDDElParam(WM_DDE_ACK, m.lParam, &status, &high);
        FreeDDElParam(WM_DDE_ACK, m.lParam);
        if (m_executeAck && !atomAck) {
            m_executeAck = false;
            GlobalFree(static_cast<HGLOBAL>(high));
        } else if (high) {
            GlobalDeleteAtom(static_cast<ATOM>(high));
        }
        bool positive = (status & DDE_FACK) != 0;
        if (!positive && m_pending) {
            GlobalFree(m_pending); // a refused poke or advise leaves its block to the client
        }
        m_pending = 0;
        return positive;
    }
    // The next data message; advise data is acknowledged positively.
    Data TakeData()
    {
        MSG m;
        Data d;
        EXPECT_TRUE(client.WaitFor(WM_DDE_DATA, &m, 2000)) << "no data";
        if (m.message != WM_DDE_DATA) {
            return d;
        }
        UINT_PTR block = 0;
        UINT_PTR atom = 0;
        UnpackDDElParam(WM_DDE_DATA, m.lParam, &block, &atom);
        FreeDDElParam(WM_DDE_DATA, m.lParam);
        auto handle = static_cast<HGLOBAL>(block);
        ddepeer::Block info;
        ddepeer::ReadData(handle, &info);
        auto* bytes = static_cast<const char*>(GlobalLock(handle));
        std::size_t size = GlobalSize(handle);
        if (bytes && size >= 6) {
            d.bytes.assign(bytes + 4, size - 6);
        }
        GlobalUnlock(handle);
        d.ackReq = info.ackReq;
        GlobalFree(handle);
        if (info.ackReq) {
            client.Post(conv, WM_DDE_ACK, PackDDElParam(WM_DDE_ACK, DDE_FACK, atom));
        } else {
            GlobalDeleteAtom(static_cast<ATOM>(atom));
        }
        return d;
    }
    std::string TakeText()
    {
        std::string b = TakeData().bytes;
        return b.empty() ? b : b.substr(0, b.size() - 1);
    }
    // No DDE message reaches the client now (everything posted so far is handled).
    bool Quiet()
    {
        bool quiet = client.NothingFor(0, 50);
        if (!quiet) {
            ADD_FAILURE() << "message 0x" << std::hex << client.Inbox().front().message << " arrived";
        }
        return quiet;
    }

    // The one frame the line sent, with its request bytes.
    ScriptedLink::Frame Frame() { return link.TakeOne(); }

    std::string LastBoxCaption() const
    {
        return screen.History().empty() ? std::string() : screen.History().back().layout.caption;
    }
    std::string LastBoxText() const
    {
        return screen.History().empty() ? std::string() : screen.History().back().layout.text;
    }

    ddepeer::Counts baseline;
    ScriptedMsgBoxPresenter screen;
    ScriptedLink link;
    QBControl control{&link.Conn()};
    CServerMsgBox box;
    QuorbusDdeServer server;
    QuorbusDdeTopic* topic = nullptr;
    ddepeer::RawPeer client{"QbTopicClient"};
    HWND conv = 0;

private:
    bool m_connect;
    bool m_executeAck = false;
    HGLOBAL m_pending = 0; // the block of the last poke or advise // the next acknowledgement carries the command block
};

} // namespace topictest
