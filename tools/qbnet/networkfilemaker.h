#pragma once

// Writes a network definition file the way a user makes one in the server: File New with the
// link settings answered (the port, point-to-point, the rate), the scan, the network map reading
// every control's identifiers and symbol table, then Save As under the file's path. It runs the
// server's own application, document and file code in this process, the frame hidden and without
// the session, so no other process sees its window class or DDE service.
//
// Needs a QApplication and the window layer's message pump (platform/win/qt) on the calling
// thread, which must be the user-interface thread. Message boxes go to an unattended presenter
// for the run: any box is a failure. Nothing is written unless every control found is ready; the
// save itself replaces the file only once the whole new file is written.

#include "tools/qbnet/qbnetoptions.h"

#include <string>
#include <vector>

namespace qbnet {

class NetworkFileMaker {
public:
    struct Result {
        bool written = false;
        std::string error;                 // why not, when not written
        std::vector<std::string> controls; // "alias" or "alias (control name)", in map order
    };

    Result Make(const QbnetOptions& options);
};

} // namespace qbnet
