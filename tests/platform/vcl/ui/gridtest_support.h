#pragma once

// Mouse input for the grid, tree and drag tests: presses and releases through QTest, moves with
// the left button held sent directly (QTest moves carry no button).

#include <QApplication>
#include <QMouseEvent>
#include <QTest>
#include <QWidget>

namespace gridtest {

inline void MoveHeld(QWidget* widget, QPoint local)
{
    const QPoint global = widget->mapToGlobal(local);
    QMouseEvent move(QEvent::MouseMove, QPointF(local), QPointF(global), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(widget, &move);
}

// A press at from, moves in a few steps to to (on another widget, perhaps) and the release there.
inline void DragFromTo(QWidget* from, QPoint fromPos, QWidget* to, QPoint toPos)
{
    QTest::mousePress(from, Qt::LeftButton, Qt::NoModifier, fromPos);
    MoveHeld(from, fromPos + QPoint(2, 1));
    MoveHeld(from, fromPos + QPoint(8, 6));
    const QPoint inFrom = from->mapFromGlobal(to->mapToGlobal(toPos));
    MoveHeld(from, inFrom);
    QTest::mouseRelease(to, Qt::LeftButton, Qt::NoModifier, toPos);
}

} // namespace gridtest
