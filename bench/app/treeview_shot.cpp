// Draws the server's tree view with two controls opened three levels deep and saves it as a PNG
// (the path given, else treeview.png), for looking at under a real X server.

#include "bench/app/benchdoc.h"
#include "server/app/view/quorbusview.h"

#include <QApplication>
#include <QPixmap>
#include <QScreen>
#include <QTimer>

#include <cstdio>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    const QString path = argc > 1 ? QString(argv[1]) : QString("treeview.png");
    BenchDoc doc;
    auto& pump = doc.Add("PUMP", "Boiler1");
    // The names have three, two or one dotted parts, so branches of different depth stand side by
    // side.
    pump.values = {{"Loop1.Setpoint.Value", 2},
                   {"Loop1.Setpoint.High", 3},
                   {"Loop1.Output.Value", 1},
                   {"Loop2.Output.Value", 1},
                   {"Status", 1},
                   {"Alarms.Count", 1}};
    auto& fan = doc.Add("FAN[3]", "Fan3");
    fan.values = {{"Speed", 2}};
    doc.Add("VALVE", "Valve");

    CQuorbusView view;
    doc.AddView(&view);
    view.setWindowTitle("plant.net");
    view.resize(320, 300);
    view.OnInitialUpdate();
    auto& tree = view.GetTree();
    afx::HTREEITEM root = tree.GetRootItem();
    tree.Expand(root, afx::TVE_EXPAND);
    for (afx::HTREEITEM c = tree.GetChildItem(root); c; c = tree.GetNextSiblingItem(c)) {
        tree.Expand(c, afx::TVE_EXPAND);
        for (afx::HTREEITEM b = tree.GetChildItem(c); b; b = tree.GetNextSiblingItem(b))
            tree.Expand(b, afx::TVE_EXPAND);
    }
    // The second control is opened by one level only. The third has no values, so HasValues is
    // false for it.
    tree.Expand(tree.GetNextSiblingItem(root), afx::TVE_EXPAND);
    tree.SelectItem(tree.GetChildItem(tree.GetChildItem(tree.GetChildItem(root))));
    view.show();
    // Stays 1 unless the picture is saved.
    int rc = 1;
    // The picture is taken from inside the event loop, 300 ms after it starts, which gives the
    // window time to appear and be painted.
    QTimer::singleShot(300, [&] {
        QPixmap shot = view.screen()->grabWindow(view.winId());
        // Reading the screen can give nothing or a blank picture, depending on the platform. An
        // all-black one counts as gray too. The widget then draws itself into the pixmap instead.
        if (shot.isNull() || shot.toImage().allGray())
            shot = view.grab();
        rc = shot.save(path) ? 0 : 1;
        std::printf("%s %dx%d\n", qPrintable(path), shot.width(), shot.height());
        doc.RemoveView(&view);
        app.quit();
    });
    app.exec();
    return rc;
}
