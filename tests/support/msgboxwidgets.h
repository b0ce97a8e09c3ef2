#pragma once

#include "platform/afxui/msgboxwidget.h"
#include "platform/afxui/qtmsgboxpresenter.h"

#include <QApplication>
#include <QPushButton>
#include <QString>
#include <QWidget>

#include <cstdint>
#include <vector>

namespace testsupport {

// The message boxes on screen now, oldest first.
inline std::vector<afx::MsgBoxWidget*> VisibleBoxes()
{
    std::vector<afx::MsgBoxWidget*> boxes;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->objectName() == "CMessageBox" && w->isVisible())
            boxes.push_back(static_cast<afx::MsgBoxWidget*>(w));
    return boxes;
}

// A box's button for the command id it returns (IDOK, IDRETRY, ...); null when it has none.
inline QPushButton* Button(QWidget* box, int id) { return box->findChild<QPushButton*>(QString("button%1").arg(id)); }

// A window that owns boxes and keeps the help ids its boxes asked for.
struct HelpOwner : afx::QtMsgBoxOwner {
    using QtMsgBoxOwner::QtMsgBoxOwner;
    void OnBoxHelp(std::uint32_t id) override { asked.push_back(id); }
    std::vector<std::uint32_t> asked;
};

} // namespace testsupport
