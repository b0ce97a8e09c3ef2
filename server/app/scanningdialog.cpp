/*
 * Builds the scan window and centres it over the parent's top-level window, else on the primary
 * screen, else in an assumed 800 by 600 area.
 */
#include "server/app/scanningdialog.h"

#include "platform/afxui/dialogcontrols.h"

#include <QGuiApplication>
#include <QScreen>

ScanningDialog::ScanningDialog(QWidget* parent) : CDialog(IDD, parent)
{
    setWindowTitle("Scanning...");
    AddAnimation(IDC_ANIMATE, QRect(16, 12, 200, 60));
    resize(232, 84);
    // Comes last because OnInitDialog needs the animation control and the final size.
    Create();
}

bool ScanningDialog::OnInitDialog()
{
    QRect area = parentWidget()
                     ? parentWidget()->window()->geometry()
                     : (QGuiApplication::primaryScreen() ? QGuiApplication::primaryScreen()->availableGeometry()
                                                         : QRect(0, 0, 800, 600));
    move(area.center() - rect().center());
    Item<afx::CAnimateCtrl>(IDC_ANIMATE)->Open(kClip);
    return CDialog::OnInitDialog();
}
