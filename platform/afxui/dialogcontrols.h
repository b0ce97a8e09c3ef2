#pragma once

// The small controls of framework dialogs, with the operations dialogs use on them. Each is a Qt
// widget named by its resource id by the dialog that makes it. User-interface thread only.

#include <QComboBox>
#include <QLabel>
#include <QTabBar>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class QLineEdit;
class QTimer;
class QToolButton;

namespace afx {

inline constexpr int CB_ERR = -1;

// A drop-down list; sorted ones place each new string by case-insensitive order, as given
// otherwise. Every item carries a number (item data, 0 when added).
class CComboBox : public QComboBox {
public:
    CComboBox(bool sorted, QWidget* parent = nullptr);

    bool IsSorted() const { return m_sorted; }
    int AddString(const std::string& text);               // the index it got
    int InsertString(int index, const std::string& text); // -1: at the end
    int DeleteString(int index);                          // items left, CB_ERR for a bad index
    void ResetContent();
    int GetCount() const { return count(); }
    int GetCurSel() const { return currentIndex(); } // CB_ERR: none
    int SetCurSel(int index);                        // CB_ERR for -1 or a bad index (none then)
    std::string GetLBText(int index) const;
    int FindStringExact(int startAfter, const std::string& text) const; // ignoring case
    std::uintptr_t GetItemData(int index) const;
    bool SetItemData(int index, std::uintptr_t data);

    // The selection changed by the user (not by SetCurSel).
    std::function<void()> onSelChange;

private:
    bool m_sorted;
    bool m_setting = false;
};

// The arrows that step a number in a buddy edit within a range.
class CSpinButtonCtrl : public QWidget {
public:
    explicit CSpinButtonCtrl(QWidget* parent = nullptr);

    void SetBuddy(QLineEdit* buddy) { m_buddy = buddy; }
    void SetRange(int lower, int upper);
    void GetRange(int& lower, int& upper) const
    {
        lower = m_lower;
        upper = m_upper;
    }
    int GetPos() const;        // the buddy's number, kept in the range
    void SetPos(int position); // writes it into the buddy
    void Step(int delta);

    QToolButton* UpButton() const { return m_up; }
    QToolButton* DownButton() const { return m_down; }

private:
    QLineEdit* m_buddy = nullptr;
    QToolButton* m_up;
    QToolButton* m_down;
    int m_lower = 0;
    int m_upper = 100;
};

// Tabs without pages; the dialog shows what belongs to the selected one.
class CTabCtrl : public QTabBar {
public:
    explicit CTabCtrl(QWidget* parent = nullptr);

    int InsertItem(int index, const std::string& text);
    bool DeleteAllItems();
    int GetItemCount() const { return count(); }
    int GetCurSel() const { return currentIndex(); }
    int SetCurSel(int index); // the previous one; no notification
    std::string GetItemText(int index) const;

    // The user chose another tab.
    std::function<void()> onSelChange;

private:
    bool m_setting = false;
};

// A short animation by clip id: the program's registered frames, or a clip drawn for the id.
class CAnimateCtrl : public QLabel {
public:
    explicit CAnimateCtrl(QWidget* parent = nullptr);

    // Frames of a clip for every animation control of the program.
    static void RegisterClip(std::uint32_t clipId, std::vector<QPixmap> frames, int frameMs = 100);

    bool Open(std::uint32_t clipId); // plays at once
    bool Play();
    bool Stop();
    void Close();
    bool IsPlaying() const;
    std::uint32_t GetClip() const { return m_clip; }
    int GetFrame() const { return m_frame; }
    int GetFrameCount() const { return static_cast<int>(m_frames.size()); }

private:
    void ShowFrame(int index);

    QTimer* m_timer;
    std::vector<QPixmap> m_frames;
    std::uint32_t m_clip = 0;
    int m_frame = 0;
};

// An icon by id: the program's registered picture, or one drawn for the id.
class CStaticIcon : public QLabel {
public:
    explicit CStaticIcon(QWidget* parent = nullptr);

    static void RegisterIcon(std::uint32_t iconId, QPixmap picture);
    static QPixmap IconPicture(std::uint32_t iconId);

    void SetIcon(std::uint32_t iconId);
    void SetPicture(const QPixmap& picture, std::uint32_t iconId = 0);
    std::uint32_t GetIcon() const { return m_icon; }

private:
    std::uint32_t m_icon = 0;
};

} // namespace afx
