#pragma once

// Where the session lives: one folder per user (mode 0700) holding the broker's socket and lock.

#include <string>

namespace session {

// QB_SESSION_DIR when set, else $XDG_RUNTIME_DIR/quorbus-session, else
// ${TMPDIR:-/tmp}/quorbus-session-<uid> unless something not the user's own holds that name, then
// $HOME/.quorbus-session.
std::string DefaultDir();
std::string SocketPath(const std::string& dir);
std::string LockPath(const std::string& dir); // holds the serving broker's pid

// Creates the folder (mode 0700) or checks an existing one: it must be a real folder owned by the
// calling user; its mode is set to 0700. False with a reason otherwise.
bool PrepareDir(const std::string& dir, std::string* error);

// The broker program: QB_SESSION_BROKER when set, else "quorbus-session" next to the running
// program, in platform/session/ of a build tree above it, or on PATH. Empty when not found.
std::string BrokerProgram();

} // namespace session
