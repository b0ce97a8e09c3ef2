/*
 * Turns a message and its style bits into a finished box layout. The low four bits pick a row of a
 * constant table that gives the button captions, ids and positions; other bits pick the icon and
 * the default button. The result depends on the arguments alone, and it reaches the caller only
 * once complete.
 */
#include "platform/afx/msgboxlayout.h"

#include "platform/afx/msgboxstyle.h"

#include <array>

namespace afx {

namespace {

// Slots start 54 or 56 apart but a button is 100 wide, so buttons shown together must sit two
// slots apart, which leaves a gap of 10.
constexpr std::array<int, 7> kSlotLeft = {10, 64, 120, 174, 230, 284, 340};
constexpr int kButtonWidth = 100;
constexpr int kButtonTop = 67;
constexpr int kButtonBottom = 95;

using Caption = std::string MsgBoxButtonTexts::*;

// Captions are member pointers, so the table can be constant while the texts arrive at run time.
// Only the first `count` entries count: unused captions are null, and unused slots are 0, itself a
// valid slot.
struct ButtonSet {
    std::array<Caption, 3> captions;
    std::array<int, 3> ids;
    int count;
    std::array<int, 4> slotsPlain;    // answers only
    std::array<int, 4> slotsWithHelp; // answers, then Help
};

// Indexed by the style's low four bits.
constexpr std::array<ButtonSet, 6> kButtonSets = {{
    {{&MsgBoxButtonTexts::ok, nullptr, nullptr}, {IDOK, 0, 0}, 1, {3}, {2, 4}},
    {{&MsgBoxButtonTexts::ok, &MsgBoxButtonTexts::cancel, nullptr}, {IDOK, IDCANCEL, 0}, 2, {2, 4}, {1, 3, 5}},
    {{&MsgBoxButtonTexts::abort, &MsgBoxButtonTexts::retry, &MsgBoxButtonTexts::ignore},
     {IDABORT, IDRETRY, IDIGNORE},
     3,
     {1, 3, 5},
     {0, 2, 4, 6}},
    {{&MsgBoxButtonTexts::yes, &MsgBoxButtonTexts::no, &MsgBoxButtonTexts::cancel},
     {IDYES, IDNO, IDCANCEL},
     3,
     {1, 3, 5},
     {0, 2, 4, 6}},
    {{&MsgBoxButtonTexts::yes, &MsgBoxButtonTexts::no, nullptr}, {IDYES, IDNO, 0}, 2, {2, 4}, {1, 3, 5}},
    {{&MsgBoxButtonTexts::retry, &MsgBoxButtonTexts::cancel, nullptr}, {IDRETRY, IDCANCEL, 0}, 2, {2, 4}, {1, 3, 5}},
}};

// A position counted from 1, not a button id.
int DefaultButtonNumber(std::uint32_t style)
{
    switch (style & MB_DEFMASK) {
    case MB_DEFBUTTON2: return 2;
    case MB_DEFBUTTON3: return 3;
    case MB_DEFBUTTON4: return 4;
    default: return 1;
    }
}

MsgBoxButton MakeButton(const std::string& caption, int id, int slot)
{
    MsgBoxButton b;
    b.caption = caption;
    b.id = id;
    b.rect = {kSlotLeft[static_cast<std::size_t>(slot)], kButtonTop,
              kSlotLeft[static_cast<std::size_t>(slot)] + kButtonWidth, kButtonBottom};
    return b;
}

} // namespace

const MsgBoxButton* MsgBoxLayout::FindButton(int id) const
{
    for (const MsgBoxButton& b : buttons)
        if (b.id == id)
            return &b;
    return nullptr;
}

const MsgBoxButton* MsgBoxLayout::DefaultButton() const
{
    for (const MsgBoxButton& b : buttons)
        if (b.isDefault)
            return &b;
    return nullptr;
}

MsgBoxIcon MsgBoxIconOf(std::uint32_t style)
{
    switch (style & MB_ICONMASK) {
    case MB_ICONHAND: return MsgBoxIcon::Stop;
    case MB_ICONQUESTION: return MsgBoxIcon::Question;
    case MB_ICONEXCLAMATION: return MsgBoxIcon::Exclamation;
    case MB_ICONASTERISK: return MsgBoxIcon::Information;
    default: return MsgBoxIcon::None;
    }
}

bool MakeMsgBoxLayout(const std::string& text, const std::string& caption, std::uint32_t style, bool withHelp,
                      std::uint32_t helpId, const MsgBoxRect& desktop, const MsgBoxButtonTexts& buttonTexts,
                      MsgBoxLayout& out)
{
    const std::uint32_t type = style & MB_TYPEMASK;
    if (type >= kButtonSets.size())
        return false;
    const ButtonSet& set = kButtonSets[type];

    MsgBoxLayout layout;
    layout.caption = caption;
    layout.text = text;
    layout.helpId = helpId;
    layout.icon = MsgBoxIconOf(style);
    layout.textRect = {layout.icon == MsgBoxIcon::None ? 10 : 47, 18, 440, 55};

    // Integer halves: a 1024 by 768 desktop gives left 512 - 227 = 285 and top 384 - 67 = 317.
    const int left = desktop.right / 2 - kMsgBoxWidth / 2;
    const int top = desktop.bottom / 2 - kMsgBoxHeight / 2;
    layout.window = {left, top, left + kMsgBoxWidth, top + kMsgBoxHeight};

    const auto& slots = withHelp ? set.slotsWithHelp : set.slotsPlain;
    for (int i = 0; i < set.count; ++i)
        layout.buttons.push_back(MakeButton(buttonTexts.*set.captions[static_cast<std::size_t>(i)],
                                            set.ids[static_cast<std::size_t>(i)], slots[static_cast<std::size_t>(i)]));
    // Help takes the slot after the last answer: Yes/No with Help uses slots 1 and 3, then slot 5
    // at left 284.
    if (withHelp)
        layout.buttons.push_back(MakeButton(buttonTexts.help, IDHELP, slots[static_cast<std::size_t>(set.count)]));

    // Help counts as a position too, so MB_DEFBUTTON2 on an OK box with Help makes Help the
    // default. A number past the last button marks none, and DefaultButton() then returns null.
    const int defaultNumber = DefaultButtonNumber(style);
    if (defaultNumber <= static_cast<int>(layout.buttons.size()))
        layout.buttons[static_cast<std::size_t>(defaultNumber - 1)].isDefault = true;

    out = std::move(layout);
    return true;
}

} // namespace afx
