// The Inspector grid showing one sheet of the 1 000 variables of tools/simctl/data/live1000.sym,
// offscreen. Every 200 ms (the server's default update period) each monitor value takes the
// simulated control's --wander step and reaches its row as new text, as a value poll brings it;
// the grid repaints what changed from the message loop. Printed: the updates per second that
// reach the grid, the time from a poll's values to the grid painted again (median, p99), the
// process's CPU share over the run, and a raw socket-pair ping-pong as the anchor in the same
// run with the ratio anchor / updates.
//   inspector_bench [SECONDS]

#include "client/app/core/variableclipboard.h"
#include "client/app/core/vtvariablelist.h"
#include "client/controls/vtgrid.h"
#include "platform/vcl/ui/form.h"
#include "tests/client/controls/fakecontrols.h"
#include "tools/simctl/values_state.h"
#include "tools/simctl/wander.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QTimer>

#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

using namespace client;
using namespace controlstest;
using Clock = std::chrono::steady_clock;

namespace {

double PingPongPerSecond(int n)
{
    int fds[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0)
        return 0;
    std::thread echo([fd = fds[1]] {
        char c;
        while (::read(fd, &c, 1) == 1) {
            if (::write(fd, &c, 1) != 1)
                break;
        }
    });
    char c = 'x';
    const auto t0 = Clock::now();
    int done = 0;
    for (; done < n; ++done) {
        if (::write(fds[0], &c, 1) != 1 || ::read(fds[0], &c, 1) != 1)
            break;
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - t0).count();
    ::close(fds[0]);
    echo.join();
    ::close(fds[1]);
    return done / seconds;
}

std::uint64_t Big(const std::vector<std::uint8_t>& v)
{
    std::uint64_t x = 0;
    for (std::uint8_t b : v)
        x = (x << 8) | b;
    return x;
}

// The value's text as the server renders it, near enough for drawing.
std::string Text(const simctl::SimSymbol& s)
{
    char out[64];
    switch (s.type) {
    case 0x01: return s.value[0] ? "1" : "0";
    case 0x04: return std::to_string(static_cast<std::int32_t>(Big(s.value)));
    case 0x83: return std::to_string(Big(s.value));
    case 0x20: {
        const auto bits = static_cast<std::uint32_t>(Big(s.value));
        float f;
        std::memcpy(&f, &bits, 4);
        std::snprintf(out, sizeof out, "%.7g", f);
        return out;
    }
    case 0x21: {
        const std::uint64_t bits = Big(s.value);
        double d;
        std::memcpy(&d, &bits, 8);
        std::snprintf(out, sizeof out, "%.15g", d);
        return out;
    }
    default: return {};
    }
}

int DataTypeOf(std::uint8_t type)
{
    switch (type) {
    case 0x01: return kBoolean;
    case 0x20:
    case 0x21: return kReal;
    default: return kInteger;
    }
}

double CpuSeconds()
{
    rusage u{};
    ::getrusage(RUSAGE_SELF, &u);
    return u.ru_utime.tv_sec + u.ru_stime.tv_sec + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// Counts the value notifications that reach the grid, then hands them on.
struct Counter : vcl::TObject {
    TVTGrid* grid = nullptr;
    long updates = 0;
    void Changed(TVTVariableList* list, int index)
    {
        if (index >= 0)
            ++updates;
        grid->ListChanged(list, index);
    }
};

} // namespace

int main(int argc, char** argv)
{
    const int seconds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10;
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);

    std::string error;
    auto values = simctl::LoadValues(QB_BENCH_VALUES, &error);
    if (!values) {
        std::fprintf(stderr, "inspector_bench: %s\n", error.c_str());
        return 1;
    }
    TVariableClipboard clipboard;
    FakeControl control("PLANT");
    vcl::TForm form(nullptr);
    form.SetBounds(0, 0, 720, 620);
    auto* grid = new TVTGrid(&form);
    grid->SetParent(&form);
    grid->SetBounds(0, 0, 720, 620);
    Counter counter;
    counter.grid = grid;
    TVTVariableList list("Sheet", ModifiedHandler(), VariableChangedHandler(&counter, &Counter::Changed));
    std::vector<FakeItem*> items;
    for (const simctl::SimSymbol& s : values->symbols) {
        std::string upper = s.name;
        for (char& c : upper)
            c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        FakeItem* item = control.Item(upper);
        item->classType = s.access;
        item->dataType = DataTypeOf(s.type);
        items.push_back(item);
        clipboard.Clear();
        clipboard.Add(s.name, "", &control);
        list.InsertFromClipboard(-1);
    }
    list.Activate();
    grid->ShowList(&list);
    form.Show();
    app.processEvents();

    std::vector<double> paintMs;
    std::uint32_t step = 0;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        QElapsedTimer t;
        t.start();
        ++step;
        for (std::size_t i = 0; i < values->symbols.size(); ++i) {
            simctl::SimSymbol& s = values->symbols[i];
            simctl::WanderValue(s, step);
            if (s.access == 1)
                items[i]->Push(Text(s));
        }
        // The values are in; the grid paints what they invalidated.
        app.processEvents();
        paintMs.push_back(t.nsecsElapsed() / 1e6);
    });
    const double cpu0 = CpuSeconds();
    const auto wall0 = Clock::now();
    poll.start(200);
    QTimer end;
    end.setSingleShot(true);
    QObject::connect(&end, &QTimer::timeout, &app, &QApplication::quit);
    end.start(seconds * 1000);
    app.exec();
    poll.stop();
    const double wall = std::chrono::duration<double>(Clock::now() - wall0).count();
    const double cpu = CpuSeconds() - cpu0;

    const double anchor = PingPongPerSecond(200000);
    std::sort(paintMs.begin(), paintMs.end());
    const double p50 = paintMs.empty() ? 0 : paintMs[paintMs.size() / 2];
    const double p99 = paintMs.empty() ? 0 : paintMs[paintMs.size() * 99 / 100];
    const double perSecond = counter.updates / wall;
    std::printf("inspector grid, %zu variables, %zu polls in %.1f s (every 200 ms, %d rows visible)\n",
                values->symbols.size(), paintMs.size(), wall, grid->Grid()->VisibleRowCount());
    std::printf("%-44s %10.0f /s\n", "value updates reaching the grid", perSecond);
    std::printf("%-44s p50 %7.2f ms  p99 %7.2f ms\n", "poll's values to the grid painted", p50, p99);
    std::printf("%-44s %9.1f %%\n", "client CPU share", 100.0 * cpu / wall);
    std::printf("%-44s %10.0f /s   anchor/updates %6.1f\n", "anchor: socket-pair ping-pong", anchor,
                perSecond > 0 ? anchor / perSecond : 0.0);
    grid->ShowList(nullptr);
    return 0;
}
