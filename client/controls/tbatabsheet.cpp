/*
 * Passes a tab sheet's state on to its bound controls. The base setter runs first, so BoundFlags
 * reads the new state, and nothing is fired during destruction.
 */
#include "client/controls/tbatabsheet.h"

namespace client {

void TBATabSheet::SetVisible(bool visible)
{
    vcl::TTabSheet::SetVisible(visible);
    if (!IsDestroying())
        FireBound();
}

void TBATabSheet::SetEnabled(bool enabled)
{
    vcl::TTabSheet::SetEnabled(enabled);
    if (!IsDestroying())
        FireBound();
}

std::uint8_t TBATabSheet::BoundFlags() const
{
    std::uint8_t flags = 0;
    if ((m_stored & bfVisible) && Visible())
        flags |= bfVisible;
    if ((m_stored & bfEnabled) && Enabled())
        flags |= bfEnabled;
    return flags;
}

} // namespace client
