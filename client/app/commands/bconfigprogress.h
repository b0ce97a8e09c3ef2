#pragma once

// The small modeless window that shows how far a save, report or load has got: the file's name and
// a progress bar. The user cannot close it; its owner frees it. User-interface thread only.

#include "platform/vcl/ui/form.h"

#include <string>

namespace vcl {
class TLabel;
class TProgressBar;
} // namespace vcl

namespace client {

class TBConfigProgress : public vcl::TForm {
public:
    explicit TBConfigProgress(vcl::TComponent* owner);

    void SetMaximum(int maximum);
    void SetFileLabel(const std::string& fileName);
    void Step();

    vcl::TLabel* FileLabel() const { return m_file; }
    vcl::TProgressBar* ProgressBar() const { return m_progress; }

protected:
    bool CloseQuery() override { return false; }

private:
    vcl::TLabel* m_file;
    vcl::TProgressBar* m_progress;
};

} // namespace client
