#pragma once

// The inspector documents' file dialogs shown through the component library's dialogs (the Qt
// ones in the program, a script in tests). Plugged in for its lifetime. User-interface thread
// only.

#include "client/app/core/filedialog.h"

namespace client {

class TComponentFileDialogs : public TFileDialogService {
public:
    TComponentFileDialogs();
    ~TComponentFileDialogs() override;

    std::optional<std::string> Execute(const TFileDialogRequest& request) override;

private:
    TFileDialogService* m_previous;
};

} // namespace client
