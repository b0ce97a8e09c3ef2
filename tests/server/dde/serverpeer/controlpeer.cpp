// dde_control_peer: the control server's DDE service in a second process, with one control: the
// simulated control on a pseudo-terminal through the real serial device, its symbol table read and
// its topic populated.
//   dde_control_peer SESSION_DIR VALUES_FILE [--churn PROBE_FILE]
// Prints "ready <control window> <topic name>" once the topic is offered, serves until its
// control window is closed. With --churn it keeps writing its tunable int values but "Probe"
// (16 writes queued at most), each a new number, so that polls bring changes; and whenever the
// item "Probe" takes a new value from a reply it writes the value and the steady clock's
// nanoseconds (two int64) to PROBE_FILE. Boxes the server shows are printed as
// "box <text> | <caption>" lines.

#include "platform/afx/msgboxpresenter.h"
#include "platform/win/win.h"
#include "platform/win/session.h"
#include "server/dde/quorbusddeserver.h"
#include "server/dde/quorbusddevalueitem.h"
#include "server/model/control/qbcontrol.h"
#include "server/model/values/modifiablevalue.h"
#include "server/model/values/valuetable.h"
#include "server/model/values/valuetablehost.h"
#include "tests/support/simline.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

using namespace win;

namespace {

bool g_quit = false;

class PrintingPresenter final : public afx::MsgBoxPresenter {
public:
    int RunModal(const afx::ModalMsgBox& box) override
    {
        std::printf("box %s | %s\n", box.layout.text.c_str(), box.layout.caption.c_str());
        std::fflush(stdout);
        return 2; // Cancel
    }
    std::unique_ptr<afx::MsgBoxWindow> OpenModeless(const afx::MsgBoxLayout& layout, afx::MsgBoxEvents&) override
    {
        std::printf("box %s | %s\n", layout.text.c_str(), layout.caption.c_str());
        std::fflush(stdout);
        return nullptr;
    }
    void Beep(std::uint32_t) override {}
    void ShowHelp(std::uint32_t) override {}
    afx::MsgBoxRect DesktopRect() const override { return {0, 0, 1024, 768}; }
};

struct Host : ValueTableHost {
    std::vector<ValueTable*> tables;
    void AddToPollList(ValueTable* t) override { tables.push_back(t); }
    void RemoveFromPollList(ValueTable* t) override
    {
        tables.erase(std::remove(tables.begin(), tables.end(), t), tables.end());
    }
    std::uint16_t GetUpdatePeriod() const override { return 0; } // poll again as soon as a reply is in
    void PostConnectionFailed(Connection*) override {}
    void Tick(std::uint16_t ms)
    {
        auto copy = tables; // a table may leave the list from inside Tick
        for (ValueTable* t : copy) {
            t->Tick(ms);
        }
    }
};

struct Done : FunctionReturnBase {
    bool done = false;
    std::uint32_t status = 0;
    void Invoke(std::uint32_t s, std::uint8_t) override { done = true, status = s; }
};

struct InitDone : QBControl::InitValueTableDoneDispatch {
    bool done = false;
    void Invoke(QBControl*) override { done = true; }
};

// Writes the tunable int values in turn, a few writes queued at a time.
class Churn : public FunctionReturnBase {
public:
    static constexpr int kQueued = 16;

    explicit Churn(ValueSet& set)
    {
        for (std::size_t i = 0; i < set.GetCount(); ++i) {
            auto* v = dynamic_cast<ModifiableValue<QBInt>*>(set.GetAt(i));
            if (v && v->GetName().m_value != "Probe") {
                m_values.push_back(v);
            }
        }
    }
    void Step()
    {
        for (std::size_t tries = 0; m_queued < kQueued && tries < m_values.size(); ++tries) {
            ModifiableValue<QBInt>* v = m_values[m_next++ % m_values.size()];
            if (v->IsWriteBusy()) {
                continue;
            }
            QBInt x;
            x.m_value = static_cast<std::int32_t>(m_counter++ % 1000000);
            try {
                v->Write(x, this, false);
                ++m_queued;
            } catch (const NetException&) {
            }
        }
    }
    void Invoke(std::uint32_t, std::uint8_t) override { --m_queued; }

private:
    std::vector<ModifiableValue<QBInt>*> m_values;
    std::size_t m_next = 0;
    std::uint32_t m_counter = 1;
    int m_queued = 0;
};

LRESULT controlProc(HWND h, UINT m, WPARAM w, LPARAM l)
{
    if (m == WM_DESTROY) {
        g_quit = true;
        return 0;
    }
    return DefWindowProc(h, m, w, l);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s SESSION_DIR VALUES_FILE [--churn]\n", argv[0]);
        return 2;
    }
    const bool churn = argc > 4 && std::string(argv[3]) == "--churn";
    int probeFile = churn ? ::open(argv[4], O_WRONLY | O_CREAT | O_TRUNC, 0600) : -1;
    std::string error;
    if (!ConnectSession(argv[1], &error)) {
        std::fprintf(stderr, "dde_control_peer: %s\n", error.c_str());
        return 1;
    }
    PrintingPresenter presenter;
    afx::MsgBoxPresenter::SetCurrent(&presenter);
    Host host;
    SetValueTableHost(&host);
    int rc = 1;
    try {
        testsupport::SimLine line(sim::Values(argv[2]) + sim::Size(1024));
        line.SetTickMs(100); // a quiet line's clock keeps pace with real time
        Connection& connection = line.ConnectPointToPoint();
        // Real time drives the connection's time-outs; a loaded machine must not look like a
        // silent control.
        connection.SetTimeOut(10000);
        QBControl control(&connection);
        CServerMsgBox box;
        InitDone init;
        control.InitValueTables(&init);
        line.RunUntil([&] { return init.done; }, 10000);
        Done table;
        control.GetValueSet().ReadSymbolTable(&table);
        line.RunUntil([&] { return table.done; }, 60000);
        struct Name : ReadFnReturnBase<QBString> {
            bool done = false;
            void Invoke(std::uint32_t, std::uint8_t, QBString&) override { done = true; }
        } name;
        control.ReadControlID(&name);
        line.RunUntil([&] { return name.done; }, 10000);
        QuorbusDdeServer server;
        if (table.status == 1 && server.Create("OrmixQuorbus")) {
            const std::string topicName = "plant.net(" + control.GetName() + ")";
            auto* topic = static_cast<QuorbusDdeTopic*>(server.GetOrCreateTopic(topicName, &control, &box));
            topic->Populate(&control, &box);
            Churn writer(control.GetValueSet());
            auto* probe = dynamic_cast<QuorbusDdeValueItem<QBInt>*>(topic->FindItem("Probe"));
            std::int64_t probeHeld = -1;
            HWND window = CreateWindow("QbDdeControlPeer", "control", 0, 0, 0, 0, 0, 0, controlProc);
            std::printf("ready %u %s\n", window, topicName.c_str());
            std::fflush(stdout);
            auto last = std::chrono::steady_clock::now();
            line.PumpUntil(
                [&] {
                    auto now = std::chrono::steady_clock::now();
                    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now - last).count();
                    if (ms > 0) {
                        const auto elapsed = static_cast<std::uint16_t>(std::min<long long>(ms, 1000));
                        line.Guard([&] {
                            line.Manager()->Tick(elapsed); // time-outs and retries
                            host.Tick(elapsed);
                        });
                        last = now;
                    }
                    if (churn) {
                        writer.Step();
                    }
                    if (probe && probeFile >= 0 && probe->GetHeld().m_value != probeHeld) {
                        probeHeld = probe->GetHeld().m_value;
                        std::int64_t record[2] = {
                            probeHeld,
                            std::chrono::duration_cast<std::chrono::nanoseconds>(now.time_since_epoch()).count()};
                        if (::pwrite(probeFile, record, sizeof record, 0) != sizeof record) {
                            probeFile = -1;
                        }
                    }
                    return g_quit;
                },
                std::chrono::hours(24));
            server.DeleteTopic(topic);
            rc = 0;
        } else {
            std::fprintf(stderr, "dde_control_peer: symbol table status %u\n", table.status);
        }
        control.GetValueSet().DeleteValues();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "dde_control_peer: no line to the simulated control: %s\n", e.what());
    }
    if (probeFile >= 0) {
        ::close(probeFile);
    }
    SetValueTableHost(nullptr);
    afx::MsgBoxPresenter::SetCurrent(nullptr);
    DisconnectSession();
    return rc;
}
