#pragma once

// The control messages of dde_server_peer (the DDE server in a second process for the tests and the
// benchmark). Sent (or posted where noted) to its control window.

#include "platform/win/types.h"

namespace ddetest {

inline constexpr const char* kService = "OrmixQuorbus";
inline constexpr const char* kTopic = "Test";

// The items of topic "Test", by index.
enum TestItem : int {
    kNow = 0, // ready at once, modifiable (poke sets it)
    kLater,   // waits until a value is set
    kNever,   // waits until its requests are refused
    kThrow,   // every operation throws CMemoryException
    kItem1,   // "Item1", ready at once
    kLong,    // a 200-character name
    kShortA,  // 127 times 'A'
    kLongA,   // 127 times 'A' and 'Y'
    kItemCount
};

inline constexpr win::UINT kSet = win::WM_APP + 1;         // wParam item, lParam atom of the text (0: no value)
inline constexpr win::UINT kAddTopic = win::WM_APP + 2;    // lParam atom of the name
inline constexpr win::UINT kDeleteTopic = win::WM_APP + 3; // lParam atom of the name
inline constexpr win::UINT kErrors = win::WM_APP + 4;      // answers the error boxes shown so far
inline constexpr win::UINT kRefuse = win::WM_APP + 5;      // wParam item: its waiting requests refused
inline constexpr win::UINT kHold = win::WM_APP + 6;        // posted: waits for the file "release" in the session folder
inline constexpr win::UINT kPing = win::WM_APP + 7;        // posted, wParam a window: kPong posted back to it
inline constexpr win::UINT kPong = win::WM_APP + 8;
inline constexpr win::UINT kLastExecute = win::WM_APP + 9; // answers a new atom of the last command text (0: none)
inline constexpr win::UINT kLastPoke = win::WM_APP + 10;   // answers a new atom of the last poked text
inline constexpr win::UINT kDestroyServer = win::WM_APP + 11;
inline constexpr win::UINT kConvCount = win::WM_APP + 12; // -1 once the server is gone
inline constexpr win::UINT kItemState = win::WM_APP + 13; // wParam item: requests | advises << 8 | last unadvises << 16

} // namespace ddetest
