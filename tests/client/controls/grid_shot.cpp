// Shows an Inspector grid over a sheet whose values move every 200 ms, with one tunable integer
// row selected (a spin edit over its Value cell, its limits below), and saves a screenshot:
// clientcontrols_grid_shot out.png (run under a display, e.g. xvfb-run).

#include "client/app/core/variableclipboard.h"
#include "client/app/core/vtvariablelist.h"
#include "client/controls/vtgrid.h"
#include "platform/vcl/statusbar.h"
#include "platform/vcl/ui/containers.h"
#include "platform/vcl/ui/form.h"
#include "platform/vcl/ui/uiapplication.h"
#include "tests/client/controls/fakecontrols.h"
#include "tests/client/controls/livespineditor.h"

#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>
#include <QTest>
#include <QTimer>

#include <cstdio>
#include <random>

using namespace client;
using namespace controlstest;

namespace {

// A status bar with one panel whose text lives in the label's caption. Other panel numbers read as
// empty and are ignored on writing.
class LabelStatusBar : public vcl::TCustomStatusBar {
public:
    explicit LabelStatusBar(vcl::TLabel* label) : vcl::TCustomStatusBar(nullptr), m_label(label) {}
    int PanelCount() const override { return 1; }
    std::string PanelText(int i) const override { return i == 0 ? m_label->Caption() : std::string(); }
    void SetPanelText(int i, const std::string& text) override
    {
        if (i == 0)
            m_label->SetCaption(text);
    }

private:
    // Not owned: the form owns the label.
    vcl::TLabel* m_label;
};

// A letter on white, white standing for transparent.
void Icon(vcl::TBitmap& b, vcl::TColor color, const char* letter)
{
    b.SetSize(18, 24);
    b.Canvas().Brush().Color = color;
    b.Canvas().FillRect({3, 5, 15, 19});
    // Drawn in white, so the letter counts as transparent too and shows what lies behind the icon.
    b.Canvas().Font().SetColor(vcl::clWhite);
    b.Canvas().TextOut(5, 5, letter);
}

} // namespace

int main(int argc, char** argv)
{
    vcl::TUiApplication app(argc, argv);
    TVariableClipboard clipboard;
    FakeControl control("PLANT");
    struct Row {
        const char* name;
        int classType;
        int dataType;
        const char* value;
        const char* min;
        const char* max;
    };
    // Setpoint is the one row that is both tunable and integer, as the selected row has to be. The
    // selection below goes by number, so adding or moving rows can make it hit another one.
    const Row rows[] = {
        {"Plant.Unit1.Flow", kMonitor, kReal, "12.5", "", ""},
        {"Plant.Unit1.Count", kMonitor, kInteger, "1000", "", ""},
        {"Plant.Unit1.Setpoint", kTunable, kInteger, "1500", "0", "5000"},
        {"Plant.Unit1.Gain", kTunable, kReal, "0.5", "-2", "2"},
        {"Plant.Unit1.Running", kMonitor, kBoolean, "1", "", ""},
        {"Plant.Unit2.Flow", kMonitor, kReal, "11.25", "", ""},
        {"Plant.Unit2.Energy", kMonitor, kReal, "4321.125", "", ""},
        {"Plant.Unit2.Trim", kConfigure, kReal, "0.125", "-2", "2"},
    };
    auto* form = new vcl::TForm(nullptr);
    form->SetCaption("Inspector");
    form->SetBounds(20, 20, 720, 290);
    auto* status = new vcl::TLabel(form);
    status->SetParent(form);
    status->SetBounds(6, 266, 700, 18);
    LabelStatusBar bar(status);
    vcl::TBitmap configure, monitor, tuneable;
    Icon(configure, vcl::RGB(160, 0, 0), "C");
    Icon(monitor, vcl::RGB(0, 110, 0), "M");
    Icon(tuneable, vcl::RGB(0, 0, 160), "T");
    auto* grid = new TVTGrid(form, LiveSpinOnly());
    grid->SetParent(form);
    grid->SetBounds(0, 0, 720, 262);
    grid->SetStatusBar(&bar);
    grid->SetIcons(&configure, &monitor, &tuneable);
    // The grid's ListChanged is passed in at construction, so it is already connected while the
    // rows are inserted.
    TVTVariableList list("Sheet 1", ModifiedHandler(), VariableChangedHandler(grid, &TVTGrid::ListChanged));
    for (const Row& r : rows) {
        std::string upper = r.name;
        // The control's items are keyed by upper-case name. The cast matters because toupper is
        // undefined for negative char values.
        for (char& c : upper)
            c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        // Sets the item up before the list asks for it. AddItem then finds this one instead of
        // creating one with the default class, type and limits.
        FakeItem* item = control.Item(upper);
        item->classType = r.classType;
        item->dataType = r.dataType;
        item->min = r.min;
        item->max = r.max;
        item->value = r.value;
        item->received = true;
        // Without this, each insert would bring in the earlier rows again.
        clipboard.Clear();
        clipboard.Add(r.name, r.classType == kMonitor ? "measured" : "set by the engineer", &control);
        list.InsertFromClipboard(-1);
    }
    list.Activate();
    grid->ShowList(&list);
    // Columns 0 to 6 of row 2. PlaceEditors follows, so that it works from this selection.
    grid->Grid()->SetSelection({0, 2, 6, 2});
    grid->PlaceEditors();
    form->Show();

    // The monitor values wander as the simulated control's do.
    std::mt19937 rng(7);
    // The generator's fixed seed gives the same sequence of moves on each run, though the number
    // of ticks before the shot may vary.
    QTimer wander;
    QObject::connect(&wander, &QTimer::timeout, [&] {
        for (auto& [name, item] : control.items) {
            // Tunable and configurable rows hold still, as do booleans. The setpoint gets its own
            // push below.
            if (item->classType != kMonitor || item->dataType == kBoolean)
                continue;
            const double v = std::stod(item->value);
            // Moves by 0.2 percent of the value either way, and by at least 0.01 so that values
            // near zero still change: 12.5 moves by 0.025. Integers use just the sign and move by
            // 1.
            const double step = (rng() & 1 ? 1 : -1) * std::max(std::abs(v) * 0.002, 0.01);
            char text[64];
            // The pushed text is what the next tick reads back, so reals keep six significant
            // digits between ticks: 4321.125 plus 8.64225 is stored as 4329.77.
            std::snprintf(text, sizeof text, item->dataType == kInteger ? "%.0f" : "%.6g",
                          item->dataType == kInteger ? v + (step > 0 ? 1 : -1) : v + step);
            item->Push(text);
        }
        // Gives 1500 to 1506, well inside the row's limits of 0 and 5000.
        control.Item("PLANT.UNIT1.SETPOINT")->Push(std::to_string(1500 + (rng() % 7)));
    });
    wander.start(200);
    // About 1.2 seconds of event handling, enough for several ticks of the 200 ms timer before the
    // shot.
    for (int i = 0; i < 60; ++i)
        QTest::qWait(20);
    const QPixmap shot = QGuiApplication::primaryScreen()->grabWindow(0);
    const bool ok = shot.save(argc > 1 ? argv[1] : "grid.png");
    wander.stop();
    // The form goes while the status bar, icons and list that the grid was given still exist, as
    // they are locals of main.
    delete form;
    return ok ? 0 : 1;
}
