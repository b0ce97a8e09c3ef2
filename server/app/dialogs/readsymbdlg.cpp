/*
 * Builds a small fixed-size window around one animation, which is opened during initialisation,
 * before the base class finishes its own.
 */
#include "server/app/dialogs/readsymbdlg.h"

#include "platform/afxui/dialogcontrols.h"
#include "server/app/dialogs/dialogids.h"

#include <QGuiApplication>
#include <QScreen>

using namespace dlg;

ReadSymbDlg::ReadSymbDlg() : CDialog(IDD_READ_SYMBOLS, nullptr)
{
    setWindowTitle("Reading control information...");
    resize(240, 100);
    AddAnimation(IDC_READ_ANIMATION, {10, 10, 220, 80});
}

bool ReadSymbDlg::OnInitDialog()
{
    Item<afx::CAnimateCtrl>(IDC_READ_ANIMATION)->Open(IDR_CLIP_READING);
    return CDialog::OnInitDialog();
}

bool ReadSymbDlg::Show()
{
    if (!Create())
        return false;
    // Done after Create, so that the frame being centred belongs to an existing window; without a
    // primary screen it stays where it was created.
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        QRect place = frameGeometry();
        place.moveCenter(screen->availableGeometry().center());
        move(place.topLeft());
    }
    return true;
}
