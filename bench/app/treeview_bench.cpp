// Times the server's tree view on a control of 5,000 values (50 categories of 10 blocks of 10
// fields): the full update, opening the control, opening every category and every block. The
// anchor, in the same run: 5,000 one-byte round trips over a raw socket pair.

#include "bench/app/benchdoc.h"
#include "server/app/view/quorbusview.h"

#include <QApplication>
#include <QTreeWidgetItemIterator>

#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double Ms(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double, std::milli>(b - a).count(); }

// Gives the milliseconds taken by the round trips, with both ends served by this one thread.
// Returns 0 when no socket pair can be made, and main then prints 0 as the ratio.
double SocketPairAnchor(int rounds)
{
    int fds[2];
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0)
        return 0;
    const auto t0 = Clock::now();
    char byte = 'x';
    for (int i = 0; i < rounds; ++i) {
        // Each read comes right after the write that feeds it, so a blocking read finds its byte
        // waiting even though no second thread exists.
        if (write(fds[0], &byte, 1) != 1 || read(fds[1], &byte, 1) != 1 || write(fds[1], &byte, 1) != 1 ||
            read(fds[0], &byte, 1) != 1)
            break;
    }
    const double ms = Ms(t0, Clock::now());
    close(fds[0]);
    close(fds[1]);
    return ms;
}

} // namespace

int main(int argc, char** argv)
{
    // This has to come before QApplication is built, because Qt picks its platform plugin there.
    // An explicit choice or an X display is left alone.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    constexpr int kCategories = 50, kBlocks = 10, kFields = 10;
    constexpr int kValues = kCategories * kBlocks * kFields;

    BenchDoc doc;
    auto& pump = doc.Add("PUMP", "Boiler1");
    // Indices 1, 2 and 3 give cat1.blk2.f3 with access 1 + 3 % 3 = 1. Over the ten fields of a
    // block the access runs 1, 2, 3, 1 and so on.
    for (int c = 0; c < kCategories; ++c)
        for (int b = 0; b < kBlocks; ++b)
            for (int f = 0; f < kFields; ++f)
                pump.values.emplace_back("cat" + std::to_string(c) + ".blk" + std::to_string(b) + ".f" +
                                             std::to_string(f),
                                         static_cast<std::uint8_t>(1 + f % 3));
    CQuorbusView view;
    doc.AddView(&view);
    view.resize(400, 600);
    view.show();
    // The events of the first show are handled here, outside the timed runs.
    QCoreApplication::processEvents();

    for (int run = 0; run < 3; ++run) {
        const auto t0 = Clock::now();
        view.OnInitialUpdate();
        const auto t1 = Clock::now();
        auto& tree = view.GetTree();
        afx::HTREEITEM root = tree.GetRootItem();
        tree.Expand(root, afx::TVE_EXPAND);
        const auto t2 = Clock::now();
        for (afx::HTREEITEM cat = tree.GetChildItem(root); cat; cat = tree.GetNextSiblingItem(cat))
            tree.Expand(cat, afx::TVE_EXPAND);
        const auto t3 = Clock::now();
        // The blocks are walked in a second pass over the categories, so that each level gets its
        // own time.
        for (afx::HTREEITEM cat = tree.GetChildItem(root); cat; cat = tree.GetNextSiblingItem(cat))
            for (afx::HTREEITEM blk = tree.GetChildItem(cat); blk; blk = tree.GetNextSiblingItem(blk))
                tree.Expand(blk, afx::TVE_EXPAND);
        const auto t4 = Clock::now();
        // Painting queued by the steps above happens here and is timed apart from them.
        QCoreApplication::processEvents();
        const auto t5 = Clock::now();
        // Taken after t5, so it is not part of the total. It makes one round trip for each value
        // in the tree.
        const double anchor = SocketPairAnchor(kValues);
        const double total = Ms(t0, t5);
        std::printf("run %d: %u items; full update %.2f ms, open control %.2f ms, open %d categories %.2f ms,"
                    " open %d blocks %.2f ms, repaint %.2f ms; total %.2f ms\n",
                    run, tree.GetCount(), Ms(t0, t1), Ms(t1, t2), kCategories, Ms(t2, t3), kCategories * kBlocks,
                    Ms(t3, t4), Ms(t4, t5), total);
        std::printf("       anchor: %d one-byte round trips on a socket pair %.2f ms; tree / anchor %.2f\n", kValues,
                    anchor, anchor > 0 ? total / anchor : 0.0);
    }
    doc.RemoveView(&view);
    return 0;
}
