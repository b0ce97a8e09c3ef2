/*
 * Sets the form's state through the base class first, so that BoundFlags already reads the new
 * value when FireBound passes it on.
 */
#include "client/controls/tbaform.h"

namespace client {

void TBAForm::SetVisible(bool visible)
{
    vcl::TForm::SetVisible(visible);
    if (!IsDestroying())
        FireBound();
}

void TBAForm::SetEnabled(bool enabled)
{
    vcl::TForm::SetEnabled(enabled);
    if (!IsDestroying())
        FireBound();
}

std::uint8_t TBAForm::BoundFlags() const
{
    return static_cast<std::uint8_t>((Visible() ? bfVisible : 0) | (Enabled() ? bfEnabled : 0));
}

} // namespace client
