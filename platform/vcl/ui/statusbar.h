#pragma once

// The status bar widget: a row of panels along the bottom of the control it is placed in
// (SetParent), each a sunken text of a given width, the last one filling what is left. It is the
// component that status texts are shown through (vcl::TCustomStatusBar); its row is a control it
// owns, which may also go with the parent that frees it - the texts are kept either way.
// User-interface thread only.

#include "platform/vcl/statusbar.h"
#include "platform/vcl/ui/controls.h"

#include <string>
#include <vector>

class QLabel;

namespace vcl {

class TStatusBar : public TCustomStatusBar {
public:
    explicit TStatusBar(TComponent* owner);
    ~TStatusBar() override;

    // Adds a panel; returns its index.
    int AddPanel(int width);
    int PanelCount() const override { return static_cast<int>(m_texts.size()); }
    std::string PanelText(int index) const override;
    void SetPanelText(int index, const std::string& text) override;

    // Lays the row along the parent's bottom edge, and again whenever the parent is resized.
    void SetParent(TWinControl* parent);
    // The row (null once its parent has freed it).
    TWinControl* Control() const { return m_row; }
    static constexpr int kHeight = 19;

protected:
    void Notification(TComponent* component, TOperation operation) override;

private:
    void Layout();

    TWinControl* m_row = nullptr;
    QObject* m_parentWatch = nullptr;
    std::vector<std::string> m_texts;
    std::vector<int> m_widths;
    std::vector<QLabel*> m_labels;
};

} // namespace vcl
