/*
 * Holds only named numbers. CCmdTarget matches a command id by value, singly or within a range, so
 * a number changed here no longer meets resources that carry the old one. Apart from the
 * separator's 0, the values lie between 57344 and 0xFF00 and fit in 16 bits.
 */
#pragma once

#include <cstdint>

// The framework's command, pane and text numbers: the values menus, tool bars, accelerators and
// string tables were written for.

namespace afx {

inline constexpr std::uint32_t ID_FILE_NEW = 57600;
inline constexpr std::uint32_t ID_FILE_OPEN = 57601;
inline constexpr std::uint32_t ID_FILE_CLOSE = 57602;
inline constexpr std::uint32_t ID_FILE_SAVE = 57603;
inline constexpr std::uint32_t ID_FILE_SAVE_AS = 57604;
// The sixteen ids run from 57616 to 57631, so one range handler can cover them and find the entry
// as id minus 57616. A new command must not be numbered inside that span.
inline constexpr std::uint32_t ID_FILE_MRU_FILE1 = 57616; // .. + 15
inline constexpr std::uint32_t ID_EDIT_COPY = 57634;
inline constexpr std::uint32_t ID_EDIT_PASTE = 57637;
inline constexpr std::uint32_t ID_EDIT_PASTE_LINK = 57638;
inline constexpr std::uint32_t ID_WINDOW_NEW = 57648;
inline constexpr std::uint32_t ID_WINDOW_ARRANGE = 57649;
inline constexpr std::uint32_t ID_WINDOW_CASCADE = 57650;
inline constexpr std::uint32_t ID_WINDOW_TILE_HORZ = 57651;
// Nine entries take 0xFF00 to 0xFF08.
inline constexpr std::uint32_t AFX_IDM_FIRST_MDICHILD = 0xFF00; // the Window menu's list, 9 at most
inline constexpr std::uint32_t ID_APP_ABOUT = 57664;
inline constexpr std::uint32_t ID_APP_EXIT = 57665;
inline constexpr std::uint32_t ID_HELP_INDEX = 57666;
inline constexpr std::uint32_t ID_HELP_USING = 57668;
inline constexpr std::uint32_t ID_CONTEXT_HELP = 57669;
inline constexpr std::uint32_t ID_HELP = 57670;
inline constexpr std::uint32_t ID_DEFAULT_HELP = 57671;
// Zero coincides with no other id here, so an entry carrying it can be told from a command.
inline constexpr std::uint32_t ID_SEPARATOR = 0;

inline constexpr std::uint32_t ID_INDICATOR_CAPS = 59137;
inline constexpr std::uint32_t ID_INDICATOR_NUM = 59138;
inline constexpr std::uint32_t ID_INDICATOR_SCRL = 59139;
inline constexpr std::uint32_t ID_VIEW_TOOLBAR = 59392;
inline constexpr std::uint32_t ID_VIEW_STATUS_BAR = 59393;

// Texts of the framework (the application's string table may replace them).
inline constexpr std::uint32_t AFX_IDS_APP_TITLE = 57344;
inline constexpr std::uint32_t AFX_IDS_IDLEMESSAGE = 57345;
inline constexpr std::uint32_t AFX_IDP_INVALID_FILENAME = 61696;
inline constexpr std::uint32_t AFX_IDP_FAILED_TO_OPEN_DOC = 61697;
inline constexpr std::uint32_t AFX_IDP_FAILED_TO_SAVE_DOC = 61698;
inline constexpr std::uint32_t AFX_IDP_ASK_TO_SAVE = 61699;
inline constexpr std::uint32_t AFX_IDP_FAILED_TO_CREATE_DOC = 61700;

} // namespace afx
