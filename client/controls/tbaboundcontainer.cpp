/*
 * Adds bound controls to their container's notification set and takes them out again.
 * TBoundRegistration holds the container's life token, and Clear checks it before touching the
 * container, so either of the two may go first.
 */
#include "client/controls/tbaboundcontainer.h"

#include "platform/vcl/dialogs.h"

namespace client {

bool RegisterBoundControl(vcl::TComponent* container, const TBoundNotify& callback, vcl::TObject* control)
{
    auto* bound = dynamic_cast<TBABoundContainer*>(container);
    if (!bound) {
        const std::string name = container ? container->Name() : std::string();
        vcl::MessageDlg(name + " is not an Ambrion Library form", vcl::TMsgDlgType::mtError, vcl::mbOK);
        return false;
    }
    bound->BoundControls().Add(callback, control);
    return true;
}

void TBoundRegistration::Register(vcl::TControl* control, const TBoundNotify& callback)
{
    vcl::TWinControl* parent = control->Parent();
    // A null parent fails the cast and ends here, so the LifeToken call below has a parent.
    if (!RegisterBoundControl(parent, callback, control))
        return;
    auto* container = dynamic_cast<TBABoundContainer*>(parent);
    // Clearing for the same container would remove the pair just added.
    if (m_container && m_container != container)
        Clear();
    m_control = control;
    m_container = container;
    m_containerLife = parent->LifeToken();
}

void TBoundRegistration::Clear()
{
    if (m_container && !m_containerLife.expired())
        m_container->BoundControls().RemoveObject(m_control);
    m_container = nullptr;
    m_control = nullptr;
    m_containerLife.reset();
}

} // namespace client
