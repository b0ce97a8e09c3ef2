#pragma once

// The form the bound-editor tests put their editors on: shown and active, with a plain edit below
// the editors to take the focus away. The form owns the editors; the test deletes the form.

#include "client/lib/baquorbuscontrol.h"
#include "platform/vcl/ui/edit.h"
#include "platform/vcl/ui/form.h"

#include <gtest/gtest.h>

#include <QTest>

#include <string>

namespace boundrig {

// A fatal failure when the form never becomes the active window.
inline void ShowForm(vcl::TForm*& form, vcl::TEdit*& other)
{
    form = new vcl::TForm(nullptr);
    form->SetBounds(50, 50, 400, 200);
    other = new vcl::TEdit(form);
    other->SetParent(form);
    other->SetBounds(10, 150, 100, 24);
    form->Show();
    form->Widget()->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(form->Widget()));
}

// An editor of type E on the form, bound to the item of the control, visible and enabled.
template <class E>
E* PlaceEditor(vcl::TForm* form, client::TBAQuorbusControl* control, const std::string& item, int width)
{
    auto* e = new E(form);
    e->SetParent(form);
    e->SetBounds(10, 10, width, 24);
    e->SetDevice(control);
    e->SetItemName(item);
    e->SetVisible(true);
    e->SetEnabled(true);
    return e;
}

} // namespace boundrig
