/*
 * Lays out a message box from a finished MsgBoxLayout and reports the outcome through callbacks.
 * Clicks, Escape and F1 all meet in Press, which calls onHelp for IDHELP and onAnswer for other
 * ids. Press does not close the box, and closeEvent and reject do nothing, so whoever sets
 * onAnswer has to take it down.
 */
#include "platform/afxui/msgboxwidget.h"

#include "platform/afx/msgboxstyle.h"

#include <QCloseEvent>
#include <QFontInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QStyle>

namespace afx {

namespace {

QStyle::StandardPixmap PixmapOf(MsgBoxIcon icon)
{
    switch (icon) {
    case MsgBoxIcon::Stop: return QStyle::SP_MessageBoxCritical;
    case MsgBoxIcon::Question: return QStyle::SP_MessageBoxQuestion;
    case MsgBoxIcon::Exclamation: return QStyle::SP_MessageBoxWarning;
    default: return QStyle::SP_MessageBoxInformation;
    }
}

QRect ToQRect(const MsgBoxRect& r) { return QRect(r.left, r.top, r.Width(), r.Height()); }

constexpr int kIconSize = 32;

} // namespace

// Qt silently substitutes a font that is not installed, so exactMatch is asked for each candidate.
// When both are missing the first is returned and Qt's substitute for it is used.
QFont MsgBoxWidget::BoxFont()
{
    QFont font("MS Sans Serif", 10);
    if (QFontInfo(font).exactMatch())
        return font;
    QFont system("System", 10);
    if (QFontInfo(system).exactMatch())
        return system;
    return font;
}

MsgBoxWidget::MsgBoxWidget(const MsgBoxLayout& layout, bool modal, QWidget* parent)
    : QDialog(parent), m_layout(layout), m_modal(modal)
{
    setObjectName("CMessageBox");
    // A caption but no system menu or close box: the box is left only through its buttons.
    Qt::WindowFlags flags = Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint;
    if (!modal)
        flags |= Qt::WindowStaysOnTopHint;
    setWindowFlags(flags);
    setWindowTitle(QString::fromStdString(layout.caption));
    setFixedSize(kMsgBoxClientWidth, kMsgBoxClientHeight);
    // move places the outer frame, while the fixed size above counts the client area without the
    // caption.
    move(layout.window.left, layout.window.top);
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::Button); // the 3-D face colour

    const QFont font = BoxFont();

    if (layout.icon != MsgBoxIcon::None) {
        auto* icon = new QLabel(this);
        icon->setObjectName("icon");
        icon->setPixmap(style()->standardIcon(PixmapOf(layout.icon)).pixmap(kIconSize, kIconSize));
        icon->setGeometry(layout.iconX, layout.iconY, kIconSize, kIconSize);
    }

    auto* text = new QLabel(this);
    text->setObjectName("text");
    // Markup characters in a message are shown as typed instead of being taken for rich text.
    text->setTextFormat(Qt::PlainText);
    text->setText(QString::fromStdString(layout.text));
    text->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    text->setWordWrap(true);
    text->setFont(font);
    text->setGeometry(ToQRect(layout.textRect));

    for (const MsgBoxButton& b : layout.buttons) {
        auto* button = new QPushButton(QString::fromStdString(b.caption), this);
        button->setObjectName(QString("button%1").arg(b.id));
        button->setFont(font);
        button->setGeometry(ToQRect(b.rect));
        // With autoDefault on, the button with the focus would become the default one, and tabbing
        // would move it away from the layout's choice.
        button->setAutoDefault(false);
        button->setDefault(b.isDefault);
        button->setFocusPolicy(Qt::StrongFocus);
        const int id = b.id;
        connect(button, &QPushButton::clicked, this, [this, id] { Press(id); });
        if (b.isDefault)
            button->setFocus();
    }
}

void MsgBoxWidget::Press(int id)
{
    // The handler may take this box down; it runs from copies.
    if (id == IDHELP) {
        if (auto help = onHelp)
            help();
        return;
    }
    if (auto answer = onAnswer)
        answer(id);
}

// 0 means that Escape does nothing, as in a modal Yes/No box. A box that is not modal answers
// IDCANCEL even without such a button.
int MsgBoxWidget::EscapeAnswer() const
{
    if (!m_modal)
        return IDCANCEL;
    if (m_layout.HasButton(IDCANCEL))
        return IDCANCEL;
    // A Help button raises the expected count from 1 to 2: OK with Help still answers IDOK, but OK
    // with any other button gives 0.
    const bool onlyOk = m_layout.HasButton(IDOK) && m_layout.buttons.size() == (m_layout.HasButton(IDHELP) ? 2u : 1u);
    return onlyOk ? IDOK : 0;
}

void MsgBoxWidget::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        if (const int id = EscapeAnswer())
            Press(id);
        // Accepted even when there is no answer, so that QDialog's own Escape handling does not
        // run.
        event->accept();
        return;
    }
    if (event->key() == Qt::Key_F1) {
        // F1 asks for help whether or not the box has a Help button; without onHelp nothing
        // happens.
        Press(IDHELP);
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

// Refused so that a close request such as Alt+F4 cannot remove the box without an answer.
void MsgBoxWidget::closeEvent(QCloseEvent* event) { event->ignore(); }

void MsgBoxWidget::reject()
{
    // Escape is answered in keyPressEvent; nothing else closes a box.
}

} // namespace afx
