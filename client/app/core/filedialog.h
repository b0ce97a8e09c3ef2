#pragma once

// The open and save dialogs of the client, as a service: the windows plug in real dialogs, tests a
// scripted one; until then a headless one cancels. The filter is in the "caption|patterns|..."
// form; the dialog adds the default extension to a typed name without one and asks before
// overwriting when told to. User-interface thread only; the dialog runs a modal loop.

#include <cstdint>
#include <optional>
#include <string>

namespace client {

enum TOpenOption : std::uint32_t {
    ofReadOnly = 0x0001,
    ofOverwritePrompt = 0x0002,
    ofHideReadOnly = 0x0004,
    ofFileMustExist = 0x1000,
};
using TOpenOptions = std::uint32_t;

struct TFileDialogRequest {
    bool save = false;
    std::string filter;
    std::string defaultExt;
    std::string fileName;
    TOpenOptions options = 0;
};

class TFileDialogService {
public:
    virtual ~TFileDialogService() = default;
    // The chosen path; nullopt when cancelled.
    virtual std::optional<std::string> Execute(const TFileDialogRequest& request) = 0;

    static TFileDialogService& Current();
    // Plugs a service in (not owned; null: the headless one); returns the previous one.
    static TFileDialogService* SetCurrent(TFileDialogService* service);
};

} // namespace client
