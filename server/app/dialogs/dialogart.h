#pragma once

// The pictures of the link dialogs: the mode, serial-port and telephone icons and the short clips
// of reading a control (169) and of a call (170 originate, 171 dial, 172 wait, 173 hang up),
// registered once for every icon and animation control of the program. Needs the QApplication;
// user-interface thread only.

void RegisterDialogArt();
