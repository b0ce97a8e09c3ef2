/*
 * Builds the whole About box in its constructor, using server text 128 for both the caption and
 * the title line so that they agree.
 */
#include "server/app/aboutdlg.h"

#include "platform/afx/msgboxstyle.h"
#include "server/app/msg/stringtable.h"

CAboutDlg::CAboutDlg(QWidget* parent) : CDialog(IDD, parent)
{
    setWindowTitle(QString::fromStdString("About " + ServerText(128)));
    AddStatic(IDC_TITLE, ServerText(128), QRect(16, 16, 260, 20));
    AddStatic(IDC_TITLE + 1, "Communications server for the controls on serial lines", QRect(16, 40, 320, 20));
    AddButton(IDOK, "OK", QRect(260, 72, 76, 24), true);
    resize(352, 108);
}
