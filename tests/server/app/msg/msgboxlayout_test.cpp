/*
 * Checks the button row that MakeMsgBoxLayout works out from a message box style: which buttons
 * appear and in what order, where each one sits, and which is the default. The layout is computed
 * as plain data, so the test needs no window or presenter.
 */
#include "platform/afx/msgboxlayout.h"
#include "platform/afx/msgboxstyle.h"
#include "server/app/msg/stringtable.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using afx::MsgBoxButton;
using afx::MsgBoxLayout;
using afx::MsgBoxRect;

struct Placed {
    const char* caption;
    int id;
    int left; // slot's left edge
};

struct ButtonCase {
    std::uint32_t style;
    bool help;
    std::vector<Placed> buttons;
    int defaultId; // 0: no default button
};

// The server's captions on the buttons each style asks for.
TEST(MsgBoxLayout, ButtonsFollowTheStyleAndMoveLeftForHelp)
{
    // Slots are 110 apart and the row starts further left with each added button: at 174 for one,
    // 120 for two, 64 for three and 10 for four. Help counts as one more button at the end, so
    // MB_DEFBUTTON4 on Abort/Retry/Ignore picks Help.
    const ButtonCase cases[] = {
        {MB_OK, false, {{"OK", IDOK, 174}}, IDOK},
        {MB_OK, true, {{"OK", IDOK, 120}, {"Help", IDHELP, 230}}, IDOK},
        {MB_OKCANCEL, false, {{"OK", IDOK, 120}, {"Cancel", IDCANCEL, 230}}, IDOK},
        {MB_OKCANCEL | MB_DEFBUTTON2,
         true,
         {{"OK", IDOK, 64}, {"Cancel", IDCANCEL, 174}, {"Help", IDHELP, 284}},
         IDCANCEL},
        {MB_ABORTRETRYIGNORE,
         false,
         {{"&Abort", IDABORT, 64}, {"&Retry", IDRETRY, 174}, {"&Ignore", IDIGNORE, 284}},
         IDABORT},
        {MB_ABORTRETRYIGNORE | MB_DEFBUTTON4,
         true,
         {{"&Abort", IDABORT, 10}, {"&Retry", IDRETRY, 120}, {"&Ignore", IDIGNORE, 230}, {"Help", IDHELP, 340}},
         IDHELP},
        {MB_YESNOCANCEL | MB_DEFBUTTON3,
         false,
         {{"&Yes", IDYES, 64}, {"&No", IDNO, 174}, {"Cancel", IDCANCEL, 284}},
         IDCANCEL},
        {MB_YESNO, true, {{"&Yes", IDYES, 64}, {"&No", IDNO, 174}, {"Help", IDHELP, 284}}, IDYES},
        {MB_RETRYCANCEL, false, {{"&Retry", IDRETRY, 120}, {"Cancel", IDCANCEL, 230}}, IDRETRY},
        {MB_RETRYCANCEL | MB_DEFBUTTON3, false, {{"&Retry", IDRETRY, 120}, {"Cancel", IDCANCEL, 230}}, 0},
    };
    for (const ButtonCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "style 0x" << std::hex << c.style << " help " << c.help);
        MsgBoxLayout layout;
        ASSERT_TRUE(afx::MakeMsgBoxLayout("text", "caption", c.style, c.help, 0, {0, 0, 1280, 1024},
                                          ServerButtonTexts(), layout));
        ASSERT_EQ(layout.buttons.size(), c.buttons.size());
        for (std::size_t i = 0; i < c.buttons.size(); ++i) {
            const MsgBoxButton& b = layout.buttons[i];
            EXPECT_EQ(b.caption, c.buttons[i].caption);
            EXPECT_EQ(b.id, c.buttons[i].id);
            // Buttons are 100 wide and 28 high, from 67 to 95, which leaves a gap of 10 between
            // neighbours.
            EXPECT_EQ(b.rect, (MsgBoxRect{c.buttons[i].left, 67, c.buttons[i].left + 100, 95}));
        }
        // The default can be missing: MB_DEFBUTTON3 on Retry/Cancel without Help names a third
        // button that is not there, and 0 stands for that.
        const MsgBoxButton* def = layout.DefaultButton();
        EXPECT_EQ(def ? def->id : 0, c.defaultId);
    }
}

} // namespace
