/*
 * Turns each box into a line on standard error and an immediate answer. Modal and modeless boxes
 * both pass through Record first, so the count and the first text cover either kind.
 */
#include "tools/qbnet/unattendedpresenter.h"

#include "platform/afx/msgboxstyle.h"

#include <cstdio>

namespace qbnet {

namespace {

class Unseen : public afx::MsgBoxWindow {};

} // namespace

// Presenters that nest must end in reverse order, since each puts back the one it replaced.
UnattendedPresenter::UnattendedPresenter() : m_previous(SetCurrent(this)) {}

UnattendedPresenter::~UnattendedPresenter() { SetCurrent(m_previous); }

void UnattendedPresenter::Record(const afx::MsgBoxLayout& layout)
{
    std::fprintf(stderr, "qbnet: box \"%s\": %s\n", layout.caption.c_str(), layout.text.c_str());
    if (m_shown++ == 0)
        m_first = layout.text;
}

int UnattendedPresenter::RunModal(const afx::ModalMsgBox& box)
{
    Record(box.layout);
    if (box.layout.HasButton(IDCANCEL))
        return IDCANCEL;
    // A layout without a default button is answered with OK.
    const afx::MsgBoxButton* button = box.layout.DefaultButton();
    return button ? button->id : IDOK;
}

std::unique_ptr<afx::MsgBoxWindow> UnattendedPresenter::OpenModeless(const afx::MsgBoxLayout& layout,
                                                                     afx::MsgBoxEvents&)
{
    Record(layout);
    return std::make_unique<Unseen>();
}

} // namespace qbnet
