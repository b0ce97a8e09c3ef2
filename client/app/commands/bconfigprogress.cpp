/*
 * Builds a fixed-size window in code and moves its bar one unit for each Step. SetMaximum has to
 * come before the first Step, as it sets the range and starts the bar again from zero.
 */
#include "client/app/commands/bconfigprogress.h"

#include "platform/vcl/ui/containers.h"
#include "platform/vcl/ui/progressbar.h"

namespace client {

TBConfigProgress::TBConfigProgress(vcl::TComponent* owner) : vcl::TForm(owner)
{
    SetCaption("Configure Progress");
    SetBorderStyle(vcl::TFormBorderStyle::bsDialog);
    SetPosition(vcl::TPosition::poScreenCenter);
    SetBounds(0, 0, 320, 90);
    // The window is both owner and parent of its controls: as owner it frees them, as parent it
    // shows them.
    auto* caption = new vcl::TLabel(this);
    caption->SetParent(this);
    caption->SetBounds(12, 12, 70, 17);
    caption->SetCaption("File Name:");
    m_file = new vcl::TLabel(this);
    m_file->SetParent(this);
    m_file->SetBounds(84, 12, 224, 17);
    m_progress = new vcl::TProgressBar(this);
    m_progress->SetParent(this);
    m_progress->SetBounds(12, 40, 296, 18);
    m_progress->SetMin(0);
    m_progress->SetStep(1);
}

void TBConfigProgress::SetMaximum(int maximum)
{
    m_progress->SetMax(maximum);
    m_progress->SetPosition(0);
}

void TBConfigProgress::SetFileLabel(const std::string& fileName) { m_file->SetCaption(fileName); }

void TBConfigProgress::Step() { m_progress->StepIt(); }

} // namespace client
