#pragma once

// Message dialogs: a text, a kind (its icon and caption) and a set of buttons; the answer is the
// modal result of the button pressed. They go through a dialog service: windows plug in one that
// shows real boxes, tests a scripted one; until then a headless one answers mrNone. A box's loop
// keeps dispatching window messages, DDE messages and timers while it is up, so code run from it
// may free the caller's objects. User-interface thread only.

#include <cstdint>
#include <string>

namespace vcl {

enum class TMsgDlgType { mtWarning, mtError, mtInformation, mtConfirmation, mtCustom };

// Buttons as bits of a set.
enum TMsgDlgBtn : std::uint32_t {
    mbYes = 0x001,
    mbNo = 0x002,
    mbOK = 0x004,
    mbCancel = 0x008,
    mbAbort = 0x010,
    mbRetry = 0x020,
    mbIgnore = 0x040,
    mbAll = 0x080,
    mbNoToAll = 0x100,
    mbYesToAll = 0x200,
    mbHelp = 0x400,
};
using TMsgDlgButtons = std::uint32_t;

inline constexpr TMsgDlgButtons mbOKCancel = mbOK | mbCancel;
inline constexpr TMsgDlgButtons mbYesNo = mbYes | mbNo;
inline constexpr TMsgDlgButtons mbYesNoCancel = mbYes | mbNo | mbCancel;
inline constexpr TMsgDlgButtons mbYesNoYesToAll = mbYes | mbNo | mbYesToAll;
inline constexpr TMsgDlgButtons mbCancelIgnore = mbCancel | mbIgnore;

// Modal results.
inline constexpr int mrNone = 0;
inline constexpr int mrOk = 1;
inline constexpr int mrCancel = 2;
inline constexpr int mrAbort = 3;
inline constexpr int mrRetry = 4;
inline constexpr int mrIgnore = 5;
inline constexpr int mrYes = 6;
inline constexpr int mrNo = 7;
inline constexpr int mrAll = 8;
inline constexpr int mrNoToAll = 9;
inline constexpr int mrYesToAll = 10;

// The modal result a button gives.
int ModalResultOf(TMsgDlgBtn button);
// The caption of a button ("OK", "Cancel", "&Yes", ..., "Yes to &All").
const char* ButtonCaption(TMsgDlgBtn button);
// The caption of a box of this kind ("Warning", "Error", "Information", "Confirm"; custom: none).
const char* KindCaption(TMsgDlgType kind);

struct DialogRequest {
    TMsgDlgType kind = TMsgDlgType::mtInformation;
    std::string text;
    TMsgDlgButtons buttons = mbOK;
};

class DialogService {
public:
    virtual ~DialogService() = default;
    // Shows the box and returns the modal result once it is answered (mrNone: not shown).
    virtual int Run(const DialogRequest& request) = 0;

    // The service in use (headless until one is plugged in).
    static DialogService& Current();
    // Plugs a service in (not owned; null: the headless one); returns the previous one (null for
    // the headless one).
    static DialogService* SetCurrent(DialogService* service);
};

// Shows a box through the current service and returns its modal result.
int MessageDlg(const std::string& text, TMsgDlgType kind, TMsgDlgButtons buttons);

} // namespace vcl
