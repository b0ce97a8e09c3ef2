#pragma once

// A progress bar (QProgressBar, no text, never focused). Position stays within Min..Max; StepIt
// adds Step and stops at Max. User-interface thread only.

#include "platform/vcl/ui/controls.h"

namespace vcl {

class TProgressBar : public TWinControl {
public:
    explicit TProgressBar(TComponent* owner);

    int Min() const { return m_min; }
    void SetMin(int min);
    int Max() const { return m_max; }
    void SetMax(int max);
    int Position() const { return m_position; }
    void SetPosition(int position);
    int Step() const { return m_step; }
    void SetStep(int step) { m_step = step; }
    void StepIt() { SetPosition(m_position + m_step); }

private:
    void Apply();

    int m_min = 0;
    int m_max = 100;
    int m_position = 0;
    int m_step = 10;
};

} // namespace vcl
