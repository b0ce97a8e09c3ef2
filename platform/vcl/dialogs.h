#pragma once

// Message dialogs: a text, a kind (its icon and caption) and a set of buttons; the answer is the
// modal result of the button pressed. They go through a dialog service: windows plug in one that
// shows real boxes, tests a scripted one; until then a headless one answers mrNone. A box's loop
// keeps dispatching window messages, DDE messages and timers while it is up, so code run from it
// may free the caller's objects. User-interface thread only.

#include "platform/vcl/component.h"

#include <cstdint>
#include <string>
#include <vector>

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

// File dialogs: TOpenDialog / TSaveDialog ask the current file dialog service, which is headless
// (cancels) until one is plugged in: the widget layer's Qt dialog, or a test's scripted one. The
// filter is "text|patterns|text|patterns", patterns separated by ';' ("*.scp;*.txt"); patterns
// match names without regard to case. Folders are separated by '/'; a relative initial folder is
// taken from the current working folder. The dialog adds the default extension (without its dot)
// to a name typed without one. User-interface thread only; a dialog runs a modal loop that keeps
// dispatching window messages and timers.

enum TOpenOption : std::uint32_t {
    ofReadOnly = 0x00001,
    ofOverwritePrompt = 0x00002,
    ofHideReadOnly = 0x00004,
    ofNoChangeDir = 0x00008,
    ofAllowMultiSelect = 0x00200,
    ofExtensionDifferent = 0x00400, // set by the dialog when the name's extension differs
    ofPathMustExist = 0x00800,
    ofFileMustExist = 0x01000,
    ofCreatePrompt = 0x02000,
    ofNoReadOnlyReturn = 0x08000,
    ofEnableSizing = 0x800000,
};
using TOpenOptions = std::uint32_t;

struct FileDialogRequest {
    bool save = false;
    std::string title;
    std::string filter;
    int filterIndex = 1; // 1-based
    std::string defaultExt;
    std::string initialDir;
    std::string fileName;
    TOpenOptions options = 0;
};

// One entry of a filter: its text and its patterns.
struct FileFilterEntry {
    std::string text;
    std::vector<std::string> patterns;
};

// The entries of "text|patterns|..."; a trailing text without patterns is dropped.
std::vector<FileFilterEntry> ParseFileFilter(const std::string& filter);
// '*' any run, '?' one character; letters match without regard to case.
bool MatchesFilePattern(const std::string& pattern, const std::string& name);
// Whether the name (its last path component) matches a pattern of the 1-based entry; an index
// outside the filter takes the first entry; an empty filter matches everything.
bool MatchesFileFilter(const std::string& filter, int filterIndex, const std::string& name);
// The components of a folder path split at '/' (empty ones dropped; a leading '/' gives "/" first).
std::vector<std::string> SplitFolder(const std::string& path);
// A relative folder made absolute against the working folder, "." and ".." resolved by name.
std::string ResolveFolder(const std::string& path);
// The name with ".ext" added when it has no extension of its own (nothing for an empty ext).
std::string WithDefaultExt(const std::string& name, const std::string& ext);

class FileDialogService {
public:
    virtual ~FileDialogService() = default;
    // True with the chosen file in request.fileName (and ofExtensionDifferent set in options when
    // its extension is not the default one).
    virtual bool Run(FileDialogRequest& request) = 0;

    static FileDialogService& Current();
    // Null: the headless one. Returns the previous one (null for the headless one).
    static FileDialogService* SetCurrent(FileDialogService* service);
};

class TOpenDialog : public TComponent {
public:
    explicit TOpenDialog(TComponent* owner = nullptr) : TComponent(owner) {}

    // True when a file was chosen (FileName then holds its path).
    bool Execute();

    std::string Title;
    std::string Filter;
    int FilterIndex = 1;
    std::string DefaultExt;
    std::string InitialDir;
    std::string FileName;
    TOpenOptions Options = ofHideReadOnly | ofEnableSizing;

protected:
    virtual bool IsSave() const { return false; }
};

class TSaveDialog : public TOpenDialog {
public:
    explicit TSaveDialog(TComponent* owner = nullptr) : TOpenDialog(owner) {}

protected:
    bool IsSave() const override { return true; }
};

} // namespace vcl
