/*
 * Opens a ModalLoopScope around each modal box; because the destructor puts back the presenter
 * found at construction, nested instances must be destroyed in reverse order.
 */
#include "platform/afx/countingmsgboxpresenter.h"

#include "platform/afx/modalloop.h"

namespace afx {

CountingMsgBoxPresenter::CountingMsgBoxPresenter(MsgBoxPresenter& inner) : m_inner(inner), m_previous(SetCurrent(this))
{
}

CountingMsgBoxPresenter::~CountingMsgBoxPresenter() { SetCurrent(m_previous); }

int CountingMsgBoxPresenter::RunModal(const ModalMsgBox& box)
{
    ModalLoopScope modal;
    return m_inner.RunModal(box);
}

} // namespace afx
