#pragma once

// The system beep. Tests count beeps instead of hearing them. User-interface thread only.

namespace vcl {

void MessageBeep(unsigned type = 0);
// Beeps since the program started.
int MessageBeepCount();

} // namespace vcl
