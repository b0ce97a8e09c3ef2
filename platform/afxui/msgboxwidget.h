#pragma once

#include "platform/afx/msgboxlayout.h"

#include <QDialog>
#include <QFont>

#include <functional>

class QKeyEvent;
class QCloseEvent;

namespace afx {

// The face of one message box: icon, centred text and buttons placed as the layout says, in the
// box font. Reports presses through the handlers; it never closes itself.
class MsgBoxWidget : public QDialog {
public:
    // `modal` boxes answer Escape only when they have Cancel (or only OK), as system boxes do;
    // modeless ones answer Escape with IDCANCEL whatever their buttons.
    MsgBoxWidget(const MsgBoxLayout& layout, bool modal, QWidget* parent);

    std::function<void(int)> onAnswer; // a button with an answer id, or Escape
    std::function<void()> onHelp;      // the Help button or F1

    // 10-point "MS Sans Serif", else 10-point "System", else the nearest Qt finds.
    static QFont BoxFont();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void reject() override;

private:
    void Press(int id);
    int EscapeAnswer() const;

    MsgBoxLayout m_layout;
    bool m_modal;
};

} // namespace afx
