/*
 * Routes the form's own activation event through the virtual Activated, so a derived window can
 * add to what activation does.
 */
#include "client/app/windows/vistrelmdiform.h"

namespace client {

TVistrelMDIForm::TVistrelMDIForm(vcl::TComponent* owner, const TActivationEvent& onActivated)
    : vcl::TForm(owner), m_onActivated(onActivated)
{
    SetOnActivate({this, &TVistrelMDIForm::FormActivate});
}

void TVistrelMDIForm::FormActivate(vcl::TObject*) { Activated(); }

void TVistrelMDIForm::Activated() { m_onActivated(this); }

} // namespace client
