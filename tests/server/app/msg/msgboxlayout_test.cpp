#include "server/app/msg/msgboxlayout.h"
#include "server/app/msg/msgboxstyle.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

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

TEST(MsgBoxLayout, ButtonsFollowTheStyleAndMoveLeftForHelp)
{
    const ButtonCase cases[] = {
        {MB_OK, false, {{"OK", IDOK, 174}}, IDOK},
        {MB_OK, true, {{"OK", IDOK, 120}, {"Help", IDHELP, 230}}, IDOK},
        {MB_OKCANCEL, false, {{"OK", IDOK, 120}, {"Cancel", IDCANCEL, 230}}, IDOK},
        {MB_OKCANCEL | MB_DEFBUTTON2, true,
         {{"OK", IDOK, 64}, {"Cancel", IDCANCEL, 174}, {"Help", IDHELP, 284}}, IDCANCEL},
        {MB_ABORTRETRYIGNORE, false,
         {{"&Abort", IDABORT, 64}, {"&Retry", IDRETRY, 174}, {"&Ignore", IDIGNORE, 284}}, IDABORT},
        {MB_ABORTRETRYIGNORE | MB_DEFBUTTON4, true,
         {{"&Abort", IDABORT, 10}, {"&Retry", IDRETRY, 120}, {"&Ignore", IDIGNORE, 230},
          {"Help", IDHELP, 340}},
         IDHELP},
        {MB_YESNOCANCEL | MB_DEFBUTTON3, false,
         {{"&Yes", IDYES, 64}, {"&No", IDNO, 174}, {"Cancel", IDCANCEL, 284}}, IDCANCEL},
        {MB_YESNO, true, {{"&Yes", IDYES, 64}, {"&No", IDNO, 174}, {"Help", IDHELP, 284}}, IDYES},
        {MB_RETRYCANCEL, false, {{"&Retry", IDRETRY, 120}, {"Cancel", IDCANCEL, 230}}, IDRETRY},
        {MB_RETRYCANCEL | MB_DEFBUTTON3, false, {{"&Retry", IDRETRY, 120}, {"Cancel", IDCANCEL, 230}},
         0},
    };
    for (const ButtonCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "style 0x" << std::hex << c.style << " help " << c.help);
        MsgBoxLayout layout;
        ASSERT_TRUE(MakeMsgBoxLayout("text", "caption", c.style, c.help, 0, {0, 0, 1280, 1024},
                                     layout));
        ASSERT_EQ(layout.buttons.size(), c.buttons.size());
        for (std::size_t i = 0; i < c.buttons.size(); ++i) {
            const MsgBoxButton& b = layout.buttons[i];
            EXPECT_EQ(b.caption, c.buttons[i].caption);
            EXPECT_EQ(b.id, c.buttons[i].id);
            EXPECT_EQ(b.rect, (MsgBoxRect{c.buttons[i].left, 67, c.buttons[i].left + 100, 95}));
        }
        const MsgBoxButton* def = layout.DefaultButton();
        EXPECT_EQ(def ? def->id : 0, c.defaultId);
    }
}

TEST(MsgBoxLayout, IconDecidesWhereTheTextStands)
{
    const struct {
        std::uint32_t style;
        MsgBoxIcon icon;
        int textLeft;
    } cases[] = {
        {0x00, MsgBoxIcon::None, 10},         {0x10, MsgBoxIcon::Stop, 47},
        {0x20, MsgBoxIcon::Question, 47},     {0x30, MsgBoxIcon::Exclamation, 47},
        {0x40, MsgBoxIcon::Information, 47},  {0x50, MsgBoxIcon::None, 10},
        {0xF4, MsgBoxIcon::None, 10},
    };
    for (const auto& c : cases) {
        MsgBoxLayout layout;
        ASSERT_TRUE(MakeMsgBoxLayout("t", "c", c.style, false, 0, {0, 0, 800, 600}, layout));
        EXPECT_EQ(layout.icon, c.icon) << c.style;
        EXPECT_EQ(layout.textRect, (MsgBoxRect{c.textLeft, 18, 440, 55})) << c.style;
    }
}

TEST(MsgBoxLayout, WindowIsCentredAndUnknownButtonSetsAreRefused)
{
    MsgBoxLayout layout;
    ASSERT_TRUE(MakeMsgBoxLayout("t", "c", MB_OK, false, 0, {0, 0, 1280, 1024}, layout));
    EXPECT_EQ(layout.window, (MsgBoxRect{640 - 227, 512 - 67, 640 - 227 + 454, 512 - 67 + 135}));

    for (std::uint32_t type = 6; type <= 15; ++type) {
        MsgBoxLayout untouched;
        untouched.caption = "before";
        EXPECT_FALSE(MakeMsgBoxLayout("t", "c", type | MB_ICONHAND, false, 0, {0, 0, 800, 600},
                                      untouched))
            << type;
        EXPECT_EQ(untouched.caption, "before");
    }
}

} // namespace
