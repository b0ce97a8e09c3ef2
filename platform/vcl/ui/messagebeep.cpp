/*
 * Counts every call, but sounds the beep only in a widget application on a platform other than
 * offscreen; the type argument is ignored.
 */
#include "platform/vcl/ui/messagebeep.h"

#include <QApplication>

namespace vcl {

namespace {
int g_beeps = 0;
}

void MessageBeep(unsigned)
{
    ++g_beeps;
    if (qobject_cast<QApplication*>(QCoreApplication::instance()) && QGuiApplication::platformName() != "offscreen")
        QApplication::beep();
}

int MessageBeepCount() { return g_beeps; }

} // namespace vcl
