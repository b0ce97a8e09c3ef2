#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace afx {

// How one box looks: window, icon, text and buttons, worked out from the message's style and help
// id. A presenter draws exactly this; the rules live here so that they hold whatever draws them.

struct MsgBoxRect {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;

    int Width() const { return right - left; }
    int Height() const { return bottom - top; }
    bool operator==(const MsgBoxRect&) const = default;
};

enum class MsgBoxIcon { None, Stop, Question, Exclamation, Information };

struct MsgBoxButton {
    std::string caption; // with '&' before a mnemonic letter
    int id = 0;          // IDOK ... IDNO, or IDHELP
    MsgBoxRect rect;     // in the box's client area
    bool isDefault = false;
};

// The captions of the buttons, with '&' before a mnemonic letter. The application loads them from
// its own texts.
struct MsgBoxButtonTexts {
    std::string ok;
    std::string cancel;
    std::string abort;
    std::string retry;
    std::string ignore;
    std::string yes;
    std::string no;
    std::string help;
};

struct MsgBoxLayout {
    std::string caption;
    std::string text;
    MsgBoxIcon icon = MsgBoxIcon::None;
    int iconX = 15;
    int iconY = 15;
    MsgBoxRect textRect;               // the text is centred in it
    std::vector<MsgBoxButton> buttons; // answers in their order, Help last
    MsgBoxRect window;                 // outer frame, in desktop co-ordinates
    std::uint32_t helpId = 0;          // context of the Help button and F1; 0 = none

    const MsgBoxButton* FindButton(int id) const;
    const MsgBoxButton* DefaultButton() const;
    bool HasButton(int id) const { return FindButton(id) != nullptr; }
};

// Outer size of a box window and the client area a presenter gives it.
inline constexpr int kMsgBoxWidth = 454;
inline constexpr int kMsgBoxHeight = 135;
inline constexpr int kMsgBoxClientWidth = 448;
inline constexpr int kMsgBoxClientHeight = 108;

// Lays out a box for the message, its buttons captioned from `buttonTexts`. The Help button is
// added when `withHelp` is set; it is then reached with `helpId` (which may be 0: the help
// contents). Fails (false, `out` untouched) for a style whose low four bits are 6 or more.
// `desktop` is the desktop window's rectangle; the box is centred on its right and bottom edges
// halved.
bool MakeMsgBoxLayout(const std::string& text, const std::string& caption, std::uint32_t style, bool withHelp,
                      std::uint32_t helpId, const MsgBoxRect& desktop, const MsgBoxButtonTexts& buttonTexts,
                      MsgBoxLayout& out);

// The icon the style asks for.
MsgBoxIcon MsgBoxIconOf(std::uint32_t style);

} // namespace afx
