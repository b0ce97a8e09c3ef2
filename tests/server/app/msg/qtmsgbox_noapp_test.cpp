/*
 * Raises boxes through the Qt presenter while no QApplication exists and checks how they are
 * turned down: the modal call gives 0, which is no button id, and the modeless calls give false.
 */
#include "platform/afxui/qtmsgboxpresenter.h"
#include "server/app/msg/msgboxstyle.h"
#include "server/app/msg/servermsgbox.h"

#include <gtest/gtest.h>

namespace {

// Without a QApplication (a server run without widgets) boxes are refused, never half-shown.
TEST(QtMsgBoxPresenterWithoutApplication, RefusesEveryBox)
{
    afx::QtMsgBoxPresenter presenter;
    CServerMsgBox box;
    struct Target {
        void OnAnswer(int) { ++calls; }
        int calls = 0;
    } target;
    CMsgBoxObjReturn<Target> answer(&target, &Target::OnAnswer);

    EXPECT_EQ(box.ShowModal(36912, 0, 0, 0), 0);
    EXPECT_FALSE(box.ShowModeless(&answer, 37053, "QB1", 0, 0, 0));
    EXPECT_FALSE(box.ShowModeless(&answer, "text", "caption", MB_OK | MB_TASKMODAL, 0));
    EXPECT_FALSE(box.IsShowing());
    // A refused box must not stay queued either, or its callback could fire later for a request
    // already reported as failed.
    EXPECT_EQ(box.PendingCount(), 0u);
    EXPECT_EQ(target.calls, 0);
    const afx::MsgBoxRect desktop = presenter.DesktopRect();
    EXPECT_GT(desktop.Width(), 0);
}

} // namespace
