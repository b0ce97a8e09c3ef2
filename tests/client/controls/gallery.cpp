// Shows a form holding the client controls in their looks and saves a screenshot of the screen:
// clientcontrols_gallery out.png (run under a display, e.g. xvfb-run).

#include "client/controls/tbmultifieldspinedit.h"
#include "client/controls/tbspinedit.h"
#include "client/controls/tbtimer.h"
#include "client/controls/tbtogglebutton.h"
#include "platform/vcl/ui/containers.h"
#include "platform/vcl/ui/form.h"
#include "platform/vcl/ui/uiapplication.h"

#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>
#include <QTest>

using namespace client;
using namespace vcl;

namespace {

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
    l->SetBounds(10, y + 4, 110, 17);
    l->SetCaption(text);
}

} // namespace

int main(int argc, char** argv)
{
    TUiApplication app(argc, argv);
    auto* form = new TForm(nullptr);
    form->SetCaption("Controls");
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
    for (int i = 0; i < 20; ++i)
        QTest::qWait(20);
    const QPixmap shot = QGuiApplication::primaryScreen()->grabWindow(0);
    const bool ok = shot.save(argc > 1 ? argv[1] : "gallery.png");
    delete form;
    return ok ? 0 : 1;
}
