#pragma once

// Open and save file dialogs. Execute asks the current file dialog service: the Qt one (a
// QFileDialog, non-native so that it also runs offscreen) when a widget application exists, else
// none (Execute answers false). Tests plug in their own. Filter is "Text|*.ext|Other|*.x;*.y".
// User-interface thread only.

#include "platform/vcl/component.h"

#include <string>

namespace vcl {

struct FileDialogRequest {
    bool save = false;
    std::string title;
    std::string filter;
    int filterIndex = 1;
    std::string defaultExt;
    std::string initialDir;
    std::string fileName;
    bool overwritePrompt = false;
    bool fileMustExist = false;
};

class FileDialogService {
public:
    virtual ~FileDialogService() = default;
    // True with the chosen file in request.fileName.
    virtual bool Run(FileDialogRequest& request) = 0;

    static FileDialogService& Current();
    // Null: the default one. Returns the previous one (null for the default).
    static FileDialogService* SetCurrent(FileDialogService* service);
};

// The Qt dialog's filter text of a component-library filter ("Text (*.ext);;Other (*.x *.y)").
std::string QtFilterOf(const std::string& filter);

class TOpenDialog : public TComponent {
public:
    explicit TOpenDialog(TComponent* owner = nullptr) : TComponent(owner) {}

    bool Execute();

    std::string Title;
    std::string Filter;
    int FilterIndex = 1;
    std::string DefaultExt;
    std::string InitialDir;
    std::string FileName;
    bool OverwritePrompt = false;
    bool FileMustExist = false;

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
