#pragma once

#include "platform/afxui/msgboxwidget.h"

#include <QApplication>
#include <QPushButton>
#include <QString>
#include <QWidget>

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
inline QPushButton* Button(QWidget* box, int id)
{
    return box->findChild<QPushButton*>(QString("button%1").arg(id));
}

} // namespace testsupport
