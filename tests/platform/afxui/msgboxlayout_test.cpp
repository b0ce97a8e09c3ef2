/*
 * Checks the message box geometry and captions as plain data, without a window or a Qt
 * application. Each test passes a style, a desktop rectangle and a set of button texts to
 * MakeMsgBoxLayout and compares the layout it fills in. The function returns false for a style it
 * cannot lay out, so the result is asserted before the layout is read.
 */
#include "platform/afx/msgboxlayout.h"
#include "platform/afx/msgboxstyle.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using afx::MakeMsgBoxLayout;
using afx::MsgBoxIcon;
using afx::MsgBoxLayout;
using afx::MsgBoxRect;

const afx::MsgBoxButtonTexts kTexts{"OK", "Cancel", "&Abort", "&Retry", "&Ignore", "&Yes", "&No", "Help"};

TEST(MsgBoxLayout, IconDecidesWhereTheTextStands)
{
    // The icon comes from the second hex digit alone. 0x50 and 0xF4 have digits that name no icon,
    // so the text starts at 10 as in a box without one, instead of at 47.
    const struct {
        std::uint32_t style;
        MsgBoxIcon icon;
        int textLeft;
    } cases[] = {
        {0x00, MsgBoxIcon::None, 10},        {0x10, MsgBoxIcon::Stop, 47},        {0x20, MsgBoxIcon::Question, 47},
        {0x30, MsgBoxIcon::Exclamation, 47}, {0x40, MsgBoxIcon::Information, 47}, {0x50, MsgBoxIcon::None, 10},
        {0xF4, MsgBoxIcon::None, 10},
    };
    for (const auto& c : cases) {
        MsgBoxLayout layout;
        ASSERT_TRUE(MakeMsgBoxLayout("t", "c", c.style, false, 0, {0, 0, 800, 600}, kTexts, layout));
        EXPECT_EQ(layout.icon, c.icon) << c.style;
        EXPECT_EQ(layout.textRect, (MsgBoxRect{c.textLeft, 18, 440, 55})) << c.style;
    }
}

TEST(MsgBoxLayout, WindowIsCentredAndUnknownButtonSetsAreRefused)
{
    MsgBoxLayout layout;
    ASSERT_TRUE(MakeMsgBoxLayout("t", "c", MB_OK, false, 0, {0, 0, 1280, 1024}, kTexts, layout));
    // The box is 454 by 135, and half of that, rounded down, is 227 and 67. Around the desktop
    // centre 640, 512 this gives left 413, top 445, right 867 and bottom 580.
    EXPECT_EQ(layout.window, (MsgBoxRect{640 - 227, 512 - 67, 640 - 227 + 454, 512 - 67 + 135}));

    // Button sets end at 5. A refused style must also leave the caller's layout as it was, even
    // with a valid icon added.
    for (std::uint32_t type = 6; type <= 15; ++type) {
        MsgBoxLayout untouched;
        untouched.caption = "before";
        EXPECT_FALSE(MakeMsgBoxLayout("t", "c", type | MB_ICONHAND, false, 0, {0, 0, 800, 600}, kTexts, untouched))
            << type;
        EXPECT_EQ(untouched.caption, "before");
    }
}

TEST(MsgBoxLayout, ButtonsAreCaptionedFromTheTextsHandedIn)
{
    const afx::MsgBoxButtonTexts german{"Gut",         "Abbrechen", "&Abbruch", "&Wiederholen",
                                        "&Ignorieren", "&Ja",       "&Nein",    "Hilfe"};
    const struct {
        std::uint32_t style;
        std::vector<std::string> captions;
    } cases[] = {
        {MB_OK, {"Gut", "Hilfe"}},
        {MB_OKCANCEL, {"Gut", "Abbrechen", "Hilfe"}},
        {MB_ABORTRETRYIGNORE, {"&Abbruch", "&Wiederholen", "&Ignorieren", "Hilfe"}},
        {MB_YESNOCANCEL, {"&Ja", "&Nein", "Abbrechen", "Hilfe"}},
        {MB_YESNO, {"&Ja", "&Nein", "Hilfe"}},
        {MB_RETRYCANCEL, {"&Wiederholen", "Abbrechen", "Hilfe"}},
    };
    // Help is requested each time and must come last, after the buttons of the set in their own
    // order.
    for (const auto& c : cases) {
        MsgBoxLayout layout;
        ASSERT_TRUE(MakeMsgBoxLayout("t", "c", c.style, true, 0, {0, 0, 800, 600}, german, layout));
        std::vector<std::string> captions;
        for (const afx::MsgBoxButton& b : layout.buttons)
            captions.push_back(b.caption);
        EXPECT_EQ(captions, c.captions) << c.style;
    }
}

} // namespace
