/*
 * Keeps the panel texts and widths in vectors and shows them as labels on a child control, the
 * row. The vectors outlive the row: once its parent has freed it, Notification drops row and
 * labels, and the texts can still be read and set. Adding a panel, changing the parent and
 * resizing the parent's client area all end in Layout, which places everything anew.
 */
#include "platform/vcl/ui/statusbar.h"

#include <QEvent>
#include <QFrame>
#include <QLabel>
#include <QWidget>

#include <algorithm>

namespace vcl {

namespace {

// Calls back when the watched widget is resized; it goes with its own parent (the row).
class ResizeWatch final : public QObject {
public:
    ResizeWatch(QObject* parent, std::function<void()> onResize) : QObject(parent), m_onResize(std::move(onResize)) {}
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Resize)
            m_onResize();
        return false;
    }

private:
    std::function<void()> m_onResize;
};

} // namespace

TStatusBar::TStatusBar(TComponent* owner) : TCustomStatusBar(owner)
{
    m_row = new TWinControl(this);
    m_row->SetTabStop(false);
    // The parent may destroy the row first; this brings the news to Notification, which clears
    // m_row.
    FreeNotification(m_row);
}

TStatusBar::~TStatusBar()
{
    if (m_row) {
        RemoveFreeNotification(m_row);
        delete m_row;
    }
}

int TStatusBar::AddPanel(int width)
{
    m_texts.emplace_back();
    m_widths.push_back(std::max(width, 0));
    if (m_row) {
        auto* label = new QLabel(m_row->Widget());
        label->setFrameStyle(QFrame::Panel | QFrame::Sunken);
        label->setTextFormat(Qt::PlainText);
        label->show();
        m_labels.push_back(label);
    }
    Layout();
    return PanelCount() - 1;
}

std::string TStatusBar::PanelText(int index) const
{
    if (index < 0 || index >= PanelCount())
        return {};
    return m_texts[static_cast<std::size_t>(index)];
}

void TStatusBar::SetPanelText(int index, const std::string& text)
{
    if (index < 0 || index >= PanelCount())
        return;
    const auto i = static_cast<std::size_t>(index);
    m_texts[i] = text;
    if (m_row && i < m_labels.size())
        m_labels[i]->setText(QString::fromStdString(text));
}

void TStatusBar::SetParent(TWinControl* parent)
{
    if (!m_row)
        return;
    // The old watch still filters the former parent's area; left alive, it would call Layout on
    // resizes there.
    delete m_parentWatch;
    m_parentWatch = nullptr;
    m_row->SetParent(parent);
    if (parent && parent->ClientWidget()) {
        m_parentWatch = new ResizeWatch(m_row->Widget(), [this] { Layout(); });
        parent->ClientWidget()->installEventFilter(m_parentWatch);
    }
    Layout();
}

void TStatusBar::Layout()
{
    if (!m_row)
        return;
    if (TWinControl* parent = m_row->Parent()) {
        const QWidget* area = parent->ClientWidget();
        m_row->SetBounds(0, area->height() - kHeight, area->width(), kHeight);
    }
    int x = 0;
    for (std::size_t i = 0; i < m_labels.size(); ++i) {
        const bool last = i + 1 == m_labels.size();
        // The last panel ignores its own width: in a row 300 wide, widths 100, 50 and 80 become
        // 100, 50 and 150.
        const int w = last ? std::max(m_row->Width() - x, 0) : m_widths[i];
        m_labels[i]->setGeometry(x, 0, w, kHeight);
        x += w;
    }
}

void TStatusBar::Notification(TComponent* component, TOperation operation)
{
    TCustomStatusBar::Notification(component, operation);
    if (operation == opRemove && component == m_row) {
        // The labels and the watch are children of the row's widget and go with it, so the
        // pointers are dropped here, not deleted.
        m_row = nullptr;
        m_parentWatch = nullptr;
        m_labels.clear();
    }
}

} // namespace vcl
