// Shows a form holding the client controls in their looks, and one holding the bound editors on
// variables of a DDE server in this process, and saves a screenshot of the screen:
// clientcontrols_gallery out.png (run under a display, e.g. xvfb-run).

#include "client/controls/tbaspinedit.h"
#include "client/controls/tbastringedit.h"
#include "client/controls/tbatimeredit.h"
#include "client/controls/tbatogglebutton.h"
#include "client/controls/tbmultifieldspinedit.h"
#include "client/controls/tbspinedit.h"
#include "client/controls/tbtimer.h"
#include "client/controls/tbtogglebutton.h"
#include "platform/vcl/ui/containers.h"
#include "platform/vcl/ui/form.h"
#include "client/lib/baddeclientconv.h"
#include "client/lib/baddemgr.h"
#include "client/lib/baquorbuscontrol.h"
#include "platform/vcl/ui/uiapplication.h"
#include "tests/client/lib/fakeddeserver.h"

#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>
#include <QTest>

using namespace client;
using namespace vcl;

namespace {

// Gives the unbound spin edit the monitor-only look by hand, as it has no bound item or
// IsMonitorOnly setting to take it from here.
class Spin : public TBSpinEdit {
public:
    explicit Spin(TComponent* owner) : TBSpinEdit(owner) {}
    void MonitorLook()
    {
        SetReadOnlyLook();
        EnableButtons(false);
    }
};

void Caption(TForm* form, int y, const char* text)
{
    auto* l = new TLabel(form);
    l->SetParent(form);
    // The editors are 24 high and the label 17, so starting 4 lower puts the text about in the
    // middle of its row.
    l->SetBounds(10, y + 4, 110, 17);
    l->SetCaption(text);
}

// Builds the raw bytes served as an item's descriptor: class, type, then both limits as text, each
// ended by a zero byte. Empty limits still leave their two zeros, so a descriptor without limits
// is 4 bytes long, and "-1.5" with "1.5" gives 2 + 5 + 4 = 11.
std::string Descriptor(int cls, int type, const std::string& min, const std::string& max)
{
    std::string d{static_cast<char>(cls), static_cast<char>(type)};
    // The zeros are added as characters. As string literals they would add nothing, and the limits
    // would run together.
    return d + min + '\0' + max + '\0';
}

// The bound editors, one row per look, on a form of their own.
TForm* BoundForm(TBAQuorbusControl* control)
{
    // Has no owner, so the caller deletes it. The labels and editors name it as their owner and go
    // with it.
    auto* form = new TForm(nullptr);
    form->SetCaption("Bound editors");
    form->SetBounds(20, 350, 620, 190);
    const char* rows[] = {"normal", "disabled", "monitor-only", "typing"};
    for (int r = 0; r < 4; ++r) {
        const int y = 30 + r * 34;
        Caption(form, y, rows[r]);
        auto* spin = new TBASpinEdit(form);
        spin->SetParent(form);
        spin->SetBounds(120, y, 100, 24);
        spin->SetDevice(control);
        spin->SetItemName("Pump.Flow.Gain");
        auto* toggle = new TBAToggleButton(form);
        toggle->SetParent(form);
        toggle->SetBounds(235, y + 3, 20, 18);
        toggle->SetOnText("True");
        toggle->SetOffText("False");
        toggle->SetDevice(control);
        // Rows 0 and 2 show the variable served as "0", rows 1 and 3 the one served as "1", so
        // both toggle states appear. The other editors use the same item in each row.
        toggle->SetItemName(r % 2 ? "Pump.Drive.Running" : "Pump.Drive.Fault");
        auto* timer = new TBATimerEdit(form);
        timer->SetParent(form);
        timer->SetBounds(300, y, 150, 24);
        timer->SetDevice(control);
        timer->SetItemName("Pump.Clock.Hold");
        auto* text = new TBAStringEdit(form);
        text->SetParent(form);
        text->SetBounds(470, y, 130, 24);
        text->SetDevice(control);
        text->SetItemName("Pump.Label.Text");
        spin->SetVisible(true);
        spin->SetEnabled(true);
        toggle->SetVisible(true);
        toggle->SetEnabled(true);
        timer->SetVisible(true);
        timer->SetEnabled(true);
        text->SetVisible(true);
        text->SetEnabled(true);
        if (r == 1) {
            // Disabled after the first value came: the spin and string edits empty on unsubscribing.
            for (int i = 0; i < 10; ++i)
                QTest::qWait(10);
            spin->SetEnabled(false);
            toggle->SetEnabled(false);
            timer->SetEnabled(false);
            text->SetEnabled(false);
        } else if (r == 2) {
            // The bound editors take this look from a property, while the unbound ones in main
            // have to be put into it by separate calls.
            spin->SetIsMonitorOnly(true);
            toggle->SetIsMonitorOnly(true);
            timer->SetIsMonitorOnly(true);
            text->SetIsMonitorOnly(true);
        } else if (r == 3) {
            // Starts editing from code, with no key pressed. The toggle and the string edit are
            // left in their normal look in this row.
            spin->BeginEdit();
            timer->Edit()->BeginTyping();
        }
    }
    auto* heading = new TLabel(form);
    heading->SetParent(form);
    heading->SetBounds(120, 8, 490, 17);
    // One label heads all four columns, spaced out with blanks, so moving a column means adjusting
    // this text too.
    heading->SetCaption("TBASpinEdit      TBAToggleButton  TBATimerEdit            TBAStringEdit");
    return form;
}

} // namespace

int main(int argc, char** argv)
{
    // Comes before any form, since Qt widgets need a running application object.
    TUiApplication app(argc, argv);
    auto* form = new TForm(nullptr);
    form->SetCaption("Controls");
    // Covers y 20 to 320, and the bound form starts at 350, so neither hides the other in a
    // screenshot of the whole screen.
    form->SetBounds(20, 20, 520, 300);
    const char* rows[] = {"normal", "disabled", "monitor-only", "typing"};
    for (int r = 0; r < 4; ++r) {
        const int y = 30 + r * 34;
        Caption(form, y, rows[r]);
        auto* spin = new Spin(form);
        spin->SetParent(form);
        spin->SetBounds(120, y, 100, 24);
        spin->SetSpinValue(12.5 * (r + 1));
        auto* toggle = new TBToggleButton(form);
        toggle->SetParent(form);
        toggle->SetBounds(240, y + 3, 20, 18);
        toggle->SetOnText("True");
        toggle->SetOffText("False");
        toggle->SetButtonOn(r % 2 == 1);
        auto* timer = new TBMultiFieldSpinEdit(form, 3);
        timer->SetParent(form);
        timer->SetBounds(320, y, 170, 24);
        // Used just to split the text into the three pieces the fields show. The edit itself is
        // given plain text, field by field.
        TBTimer t;
        t.SetFromText("12:03:07.5", '.');
        for (int i = 0; i < 3; ++i)
            timer->Field(i)->SetText(t.FieldText(i, '.'));
        if (r == 1) {
            spin->SetEnabled(false);
            toggle->SetEnabled(false);
            timer->SetEnabled(false);
        } else if (r == 2) {
            spin->MonitorLook();
            // The plain toggle has no look of its own for monitor-only here, so it is shown
            // disabled.
            toggle->SetEnabled(false);
            timer->SetActiveLook(false);
        } else if (r == 3) {
            spin->BeginEdit();
            timer->BeginTyping();
        }
    }
    auto* heading = new TLabel(form);
    heading->SetParent(form);
    heading->SetBounds(120, 8, 390, 17);
    heading->SetCaption("TBSpinEdit          TBToggleButton   TBMultiFieldSpinEdit");
    form->Show();

    client::TBADdeMgr mgr;
    // The manager is set before the server and the conversation are created. Being declared first,
    // it is also destroyed after them.
    client::SetDdeManager(&mgr);
    ddetest::FakeDdeServer server("OrmixQuorbus", "PUMP");
    server.sendsValues = true;
    const short descriptor = static_cast<short>(TBADdeClientConv::kDescriptorFormat);
    const struct {
        const char* name;
        const char* value;
        std::string descriptor;
    } variables[] = {
        {"Pump.Flow.Gain", "0.25", Descriptor(2, 0x20, "-1.5", "1.5")},
        {"Pump.Drive.Running", "1", Descriptor(2, 0x01, "", "")},
        {"Pump.Drive.Fault", "0", Descriptor(1, 0x01, "", "")},
        {"Pump.Clock.Hold", "12:03:07.50", Descriptor(2, 0x42, "0", "14400")},
        {"Pump.Label.Text", "Main pump", Descriptor(3, 0x10, "A", "zzzz")},
    };
    server.SetItem("Control Status", "1");
    server.SetItem("Run Mode", "0");
    // Each variable is served twice under one name: its value as text, and its descriptor as raw
    // bytes under the descriptor format. All of it is in place before Connect.
    for (const auto& v : variables) {
        server.SetItem(v.name, v.value);
        server.SetRawItem(v.name, v.descriptor, descriptor);
    }
    client::TBADdeClientConv conv;
    TForm* bound = nullptr;
    client::TBAQuorbusControl control;
    if (conv.Connect("OrmixQuorbus", "PUMP")) {
        control.Connected(&conv);
        // Waits up to 100 times 20 ms, about 2 seconds, while qWait keeps events running. If the
        // control isn't active by then, the form is built all the same.
        for (int i = 0; i < 100 && control.State() != client::TBAQuorbusControl::csActive; ++i)
            QTest::qWait(20);
        bound = BoundForm(&control);
        bound->Show();
    }
    // Another 400 ms or so of event handling, for values to arrive and both forms to be painted.
    for (int i = 0; i < 20; ++i)
        QTest::qWait(20);
    // Window 0 stands for the whole screen, so both forms land in one picture.
    const QPixmap shot = QGuiApplication::primaryScreen()->grabWindow(0);
    const bool ok = shot.save(argc > 1 ? argv[1] : "gallery.png");
    // Deleted by hand because its editors were given the address of control, a local that goes
    // when main returns.
    delete bound;
    delete form;
    // Succeeds when the picture was saved and the conversation connected. Without a connection a
    // picture of the first form is still written, but the exit code is 1.
    return ok && bound ? 0 : 1;
}
