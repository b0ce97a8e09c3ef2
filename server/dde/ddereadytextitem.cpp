/*
 * Accepts requests for CF_TEXT at once, refuses other formats, and renders the derived class's
 * text with its terminator.
 */
#include "server/dde/ddereadytextitem.h"

#include "platform/win/dde.h"

int DdeReadyTextItem::OnRequest(int format) { return format == static_cast<int>(win::CF_TEXT) ? kReady : kRefuse; }

bool DdeReadyTextItem::Render(int format, std::ostream& os)
{
    if (format != static_cast<int>(win::CF_TEXT)) {
        return false;
    }
    WriteText(os);
    os << '\0';
    return true;
}
