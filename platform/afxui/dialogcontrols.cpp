/*
 * Implements the dialogs' small controls on Qt widgets. The list and the tabs raise m_setting
 * around changes made by their own methods, so that onSelChange stays silent for them and reports
 * the user's choices. The spin arrows hold no number themselves: they read the buddy's text, step
 * it within the range and write it back. Animations and icons look up their id in program-wide
 * tables filled by the Register functions, and draw a picture from the id when the table has none.
 */
#include "platform/afxui/dialogcontrols.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QPainter>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>
#include <cstdlib>
#include <map>

namespace afx {

namespace {

struct Clip {
    std::vector<QPixmap> frames;
    int frameMs = 100;
};

// Shared by every animation control and made at first use; registering an id again replaces its
// clip.
std::map<std::uint32_t, Clip>& Clips()
{
    static std::map<std::uint32_t, Clip> clips;
    return clips;
}

std::map<std::uint32_t, QPixmap>& Icons()
{
    static std::map<std::uint32_t, QPixmap> icons;
    return icons;
}

// Neighbouring ids lie 47 degrees of hue apart: id 1 gives 47, id 8 gives 376 % 360 = 16.
QColor ColourOf(std::uint32_t id) { return QColor::fromHsv(static_cast<int>((id * 47u) % 360u), 160, 200); }

// Eight frames of a dot running round a ring, in a colour of the id.
Clip DrawnClip(std::uint32_t id)
{
    Clip clip;
    for (int i = 0; i < 8; ++i) {
        QPixmap frame(48, 48);
        frame.fill(Qt::transparent);
        QPainter p(&frame);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(ColourOf(id).darker(), 2));
        p.drawEllipse(QPointF(24, 24), 18, 18);
        // Steps of an eighth turn, clockwise as y grows downwards: frame 0 is at (42, 24), frame 2
        // at (24, 42). At 100 ms a frame, one turn takes 800 ms.
        const double angle = i * M_PI / 4;
        p.setBrush(ColourOf(id));
        p.drawEllipse(QPointF(24 + 18 * std::cos(angle), 24 + 18 * std::sin(angle)), 5, 5);
        clip.frames.push_back(frame);
    }
    return clip;
}

int FoldedCompare(const std::string& a, const std::string& b)
{
    return QString::fromStdString(a).compare(QString::fromStdString(b), Qt::CaseInsensitive);
}

} // namespace

// ---- CComboBox

CComboBox::CComboBox(bool sorted, QWidget* parent) : QComboBox(parent), m_sorted(sorted)
{
    QObject::connect(this, &QComboBox::currentIndexChanged, this, [this](int) {
        if (!m_setting && onSelChange)
            onSelChange();
    });
}

int CComboBox::AddString(const std::string& text)
{
    int index = count();
    if (m_sorted) {
        index = 0;
        // Going past equal strings puts a new one behind them: "apple" added to "Apple", "Pear"
        // lands at 1.
        while (index < count() && FoldedCompare(GetLBText(index), text) <= 0)
            ++index;
    }
    return InsertString(index, text);
}

int CComboBox::InsertString(int index, const std::string& text)
{
    if (index < 0 || index > count())
        index = count();
    m_setting = true;
    // Kept because Qt selects the first item put into an empty list. With 2 selected, inserting at
    // 1 moves the selection to 3, and inserting at 5 leaves it at 2.
    const int before = currentIndex();
    insertItem(index, QString::fromStdString(text), QVariant::fromValue<qulonglong>(0));
    // Adding never selects, as a drop-down list does not.
    setCurrentIndex(before < 0 ? -1 : (before >= index ? before + 1 : before));
    m_setting = false;
    return index;
}

int CComboBox::DeleteString(int index)
{
    if (index < 0 || index >= count())
        return CB_ERR;
    // Removing the selected item makes Qt select another, which must not look like the user's
    // choice.
    m_setting = true;
    removeItem(index);
    m_setting = false;
    return count();
}

void CComboBox::ResetContent()
{
    m_setting = true;
    clear();
    m_setting = false;
}

int CComboBox::SetCurSel(int index)
{
    m_setting = true;
    const bool valid = index >= 0 && index < count();
    setCurrentIndex(valid ? index : -1);
    m_setting = false;
    return valid ? index : CB_ERR;
}

std::string CComboBox::GetLBText(int index) const { return itemText(index).toStdString(); }

// Starts behind startAfter and wraps, so that item comes last: with 4 items and startAfter 2 the
// order is 3, 0, 1, 2, and -1 starts at 0. An empty list skips the loop, so n is never 0 in the
// remainder.
int CComboBox::FindStringExact(int startAfter, const std::string& text) const
{
    const int n = count();
    for (int k = 1; k <= n; ++k) {
        const int i = (startAfter + k) % n;
        if (i >= 0 && FoldedCompare(GetLBText(i), text) == 0)
            return i;
    }
    return CB_ERR;
}

// A bad index gives CB_ERR cast to unsigned, the largest value, so item data of that value looks
// like an error.
std::uintptr_t CComboBox::GetItemData(int index) const
{
    if (index < 0 || index >= count())
        return static_cast<std::uintptr_t>(CB_ERR);
    return static_cast<std::uintptr_t>(itemData(index).toULongLong());
}

bool CComboBox::SetItemData(int index, std::uintptr_t data)
{
    if (index < 0 || index >= count())
        return false;
    setItemData(index, QVariant::fromValue<qulonglong>(data));
    return true;
}

// ---- CSpinButtonCtrl

CSpinButtonCtrl::CSpinButtonCtrl(QWidget* parent)
    : QWidget(parent), m_up(new QToolButton(this)), m_down(new QToolButton(this))
{
    m_up->setArrowType(Qt::UpArrow);
    m_down->setArrowType(Qt::DownArrow);
    m_up->setObjectName("up");
    m_down->setObjectName("down");
    m_up->setAutoRepeat(true);
    m_down->setAutoRepeat(true);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_up);
    layout->addWidget(m_down);
    QObject::connect(m_up, &QToolButton::clicked, this, [this] { Step(+1); });
    QObject::connect(m_down, &QToolButton::clicked, this, [this] { Step(-1); });
}

void CSpinButtonCtrl::SetRange(int lower, int upper)
{
    m_lower = lower;
    m_upper = upper;
}

// Without a buddy, or with text that is no number, the answer is m_lower; 150 in the range 0 to
// 100 gives 100. The edit's text is not corrected here.
int CSpinButtonCtrl::GetPos() const
{
    if (!m_buddy)
        return m_lower;
    bool ok = false;
    const int value = m_buddy->text().trimmed().toInt(&ok);
    if (!ok)
        return m_lower;
    return std::min(std::max(value, std::min(m_lower, m_upper)), std::max(m_lower, m_upper));
}

void CSpinButtonCtrl::SetPos(int position)
{
    if (m_buddy)
        m_buddy->setText(QString::number(position));
}

void CSpinButtonCtrl::Step(int delta)
{
    // The range may run downwards; the arrows follow it.
    const int direction = m_upper >= m_lower ? 1 : -1;
    // The sum is clamped again after GetPos: at 100 in 0 to 100, up stays at 100. With lower 100
    // and upper 0, up takes 40 to 39.
    SetPos(std::min(std::max(GetPos() + delta * direction, std::min(m_lower, m_upper)), std::max(m_lower, m_upper)));
}

// ---- CTabCtrl

CTabCtrl::CTabCtrl(QWidget* parent) : QTabBar(parent)
{
    QObject::connect(this, &QTabBar::currentChanged, this, [this](int) {
        if (!m_setting && onSelChange)
            onSelChange();
    });
}

int CTabCtrl::InsertItem(int index, const std::string& text)
{
    // Qt selects the first tab added by itself; the flag keeps that silent.
    m_setting = true;
    const int at = insertTab(index, QString::fromStdString(text));
    m_setting = false;
    return at;
}

bool CTabCtrl::DeleteAllItems()
{
    m_setting = true;
    while (count() > 0)
        removeTab(0);
    m_setting = false;
    return true;
}

// Unlike the list's SetCurSel, a bad index leaves the selection as it is.
int CTabCtrl::SetCurSel(int index)
{
    const int previous = currentIndex();
    if (index < 0 || index >= count())
        return -1;
    m_setting = true;
    setCurrentIndex(index);
    m_setting = false;
    return previous;
}

std::string CTabCtrl::GetItemText(int index) const { return tabText(index).toStdString(); }

// ---- CAnimateCtrl

CAnimateCtrl::CAnimateCtrl(QWidget* parent) : QLabel(parent), m_timer(new QTimer(this))
{
    setAlignment(Qt::AlignCenter);
    QObject::connect(m_timer, &QTimer::timeout, this, [this] {
        if (!m_frames.empty())
            ShowFrame((m_frame + 1) % static_cast<int>(m_frames.size()));
    });
}

void CAnimateCtrl::RegisterClip(std::uint32_t clipId, std::vector<QPixmap> frames, int frameMs)
{
    Clips()[clipId] = Clip{std::move(frames), frameMs};
}

bool CAnimateCtrl::Open(std::uint32_t clipId)
{
    if (clipId == 0) {
        Close();
        return false;
    }
    auto it = Clips().find(clipId);
    // A copy, so that moving the frames out below leaves the table whole; a clip registered
    // without frames counts as missing.
    Clip clip = (it != Clips().end() && !it->second.frames.empty()) ? it->second : DrawnClip(clipId);
    m_frames = std::move(clip.frames);
    m_timer->setInterval(clip.frameMs);
    m_clip = clipId;
    // Shown at once, as the timer first fires after a full interval.
    ShowFrame(0);
    return Play();
}

bool CAnimateCtrl::Play()
{
    if (m_frames.empty())
        return false;
    m_timer->start();
    return true;
}

bool CAnimateCtrl::Stop()
{
    m_timer->stop();
    return !m_frames.empty();
}

void CAnimateCtrl::Close()
{
    m_timer->stop();
    m_frames.clear();
    m_clip = 0;
    m_frame = 0;
    clear();
}

bool CAnimateCtrl::IsPlaying() const { return m_timer->isActive(); }

// The index is not checked and must lie within m_frames; the callers make sure first that there
// are frames.
void CAnimateCtrl::ShowFrame(int index)
{
    m_frame = index;
    setPixmap(m_frames[static_cast<std::size_t>(index)]);
}

// ---- CStaticIcon

CStaticIcon::CStaticIcon(QWidget* parent) : QLabel(parent) { setAlignment(Qt::AlignCenter); }

void CStaticIcon::RegisterIcon(std::uint32_t iconId, QPixmap picture) { Icons()[iconId] = std::move(picture); }

// A drawn picture is not stored, so one registered later is used from the next call on.
QPixmap CStaticIcon::IconPicture(std::uint32_t iconId)
{
    if (auto it = Icons().find(iconId); it != Icons().end())
        return it->second;
    QPixmap picture(32, 32);
    picture.fill(Qt::transparent);
    QPainter p(&picture);
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(ColourOf(iconId));
    p.setPen(QPen(ColourOf(iconId).darker(), 2));
    p.drawRoundedRect(QRectF(3, 3, 26, 26), 6, 6);
    p.setPen(Qt::white);
    // The last two digits of the id: 1234 shows 34.
    p.drawText(QRectF(3, 3, 26, 26), Qt::AlignCenter, QString::number(iconId % 100));
    return picture;
}

void CStaticIcon::SetIcon(std::uint32_t iconId) { SetPicture(IconPicture(iconId), iconId); }

// A picture set without an id makes GetIcon return 0.
void CStaticIcon::SetPicture(const QPixmap& picture, std::uint32_t iconId)
{
    m_icon = iconId;
    setPixmap(picture);
}

} // namespace afx
