/*
 * Answers size queries from Qt's primary screen, with fixed values when there is none, and maps
 * the program's cursor onto Qt's override cursor. The object remembers whether it has an override
 * in place.
 */
#include "platform/vcl/ui/screen.h"

#include <QApplication>
#include <QScreen>

namespace vcl {

namespace {

bool HaveWidgets() { return qobject_cast<QApplication*>(QCoreApplication::instance()) != nullptr; }

} // namespace

int TScreen::Width() const
{
    const QScreen* s = HaveWidgets() ? QGuiApplication::primaryScreen() : nullptr;
    return s ? s->geometry().width() : 1024;
}

int TScreen::Height() const
{
    const QScreen* s = HaveWidgets() ? QGuiApplication::primaryScreen() : nullptr;
    return s ? s->geometry().height() : 768;
}

void TScreen::SetCursor(TCursor cursor)
{
    m_cursor = cursor;
    if (!HaveWidgets())
        return;
    // Qt stacks override cursors, so the old one is popped first to keep at most one of ours
    // there.
    if (m_overridden) {
        QApplication::restoreOverrideCursor();
        m_overridden = false;
    }
    const int shape = QtCursorShape(cursor);
    // A negative shape means no override, and windows show their own cursors again.
    if (shape >= 0) {
        QApplication::setOverrideCursor(QCursor(static_cast<Qt::CursorShape>(shape)));
        m_overridden = true;
    }
}

TScreen& Screen()
{
    // Never deleted, so it stays usable during static destruction.
    static TScreen* screen = new TScreen;
    return *screen;
}

} // namespace vcl
