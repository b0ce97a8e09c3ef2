#pragma once

// Joining the session: after ConnectSession, windows of every connected process of this user reach
// each other by handle (post, send, FindWindow, ...), and atoms and global memory blocks are shared
// through the session broker (platform/session). Without it all of this works inside the process.
// Call it first thing, before any window, atom or block exists.

#include "platform/win/types.h"

#include <string>

namespace win {

// Connects to the broker of the session folder (empty: the user's default, or QB_SESSION_DIR),
// starting the broker program when none runs. True when connected (also when already connected);
// false with a reason in *error (refused peer, broker not found, windows already made).
bool ConnectSession(const std::string& dir = {}, std::string* error = nullptr);
// Leaves the session: the broker forgets this process's windows (its DDE partners are told).
void DisconnectSession();
bool SessionConnected();

struct SessionCounts {
    DWORD atoms = 0;
    DWORD blocks = 0;
    DWORD windows = 0;
    DWORD clients = 0; // connected processes (0 without a session)
};
// Live counts of the session (or of this process without one).
SessionCounts GetSessionCounts();

} // namespace win
