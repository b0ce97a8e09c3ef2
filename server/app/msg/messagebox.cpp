/*
 * Shows modal boxes through the current presenter and queues modeless messages so that a
 * CMessageBox has one window up at a time. A modeless request opens a window if none is showing,
 * then joins the pending entry for its key. OnBoxAnswer removes the answered entry, delivers the
 * button to its callbacks and then opens the next pending message. Running deliveries are
 * registered in m_deliveries so that Withdraw can reach them, and m_alive tells a method that has
 * called out whether its object still exists.
 */
#include "server/app/msg/messagebox.h"

#include "server/app/msg/msgboxstyle.h"
#include "server/app/msg/stringtable.h"

#include <algorithm>

namespace {

// Every message box alive in the process, so a dying callback can be withdrawn from all of them.
// Never destroyed: callbacks with static lifetime may withdraw themselves at exit.
std::vector<CMessageBox*>& LiveBoxes()
{
    static auto* boxes = new std::vector<CMessageBox*>;
    return *boxes;
}

// Slots are nulled, not erased, so the index Deliver is walking with stays right. The const_cast
// gives std::replace two values of one type; the callback itself is not touched.
void NullOut(std::vector<CMsgRtnBase*>& answers, const CMsgRtnBase* answer)
{
    std::replace(answers.begin(), answers.end(), const_cast<CMsgRtnBase*>(answer), static_cast<CMsgRtnBase*>(nullptr));
}

} // namespace

AFX_IMPLEMENT_DYNAMIC(CMessageBox, afx::CObject)

std::uint32_t CMessageBox::CMsg::Hash() const
{
    // Only the first character of the text counts, sign-extended, and the caption not at all;
    // operator== settles collisions. For text "A", style 0x10 and help id 0 this is (65 + 16 + 0)
    // >> 4 = 5, so bucket 5.
    const auto first = static_cast<std::int32_t>(static_cast<signed char>(text.empty() ? '\0' : text.front()));
    return (static_cast<std::uint32_t>(first) + style + helpId) >> 4;
}

CMessageBox::CMessageBox() : m_alive(std::make_shared<bool>(true)) { LiveBoxes().push_back(this); }

// The flag is cleared for Deliver or ShowModeless calls still on the stack, which hold their own
// copy of the pointer. m_showing is cleared before the window goes, so an answer raised while it
// closes is ignored by OnBoxAnswer.
CMessageBox::~CMessageBox()
{
    *m_alive = false;
    auto& boxes = LiveBoxes();
    boxes.erase(std::remove(boxes.begin(), boxes.end(), this), boxes.end());
    m_showing = false;
    m_window.reset();
}

int CMessageBox::ShowModal(std::uint32_t textId, std::uint32_t captionId, std::uint32_t style, std::uint32_t helpId)
{
    return ShowModal(ServerText(textId), ServerText(captionId), style, ResolveHelpId(helpId, textId));
}

int CMessageBox::ShowModal(const std::string& text, const std::string& caption, std::uint32_t style,
                           std::uint32_t helpId)
{
    afx::MsgBoxPresenter& presenter = afx::MsgBoxPresenter::Current();
    // Help needs a window to ask; an unowned box never offers it.
    const bool withHelp = m_owner != nullptr && helpId != 0;
    afx::ModalMsgBox box;
    // A caller's MB_HELP bit is dropped and set again only when help can be offered. ShowModeless
    // sets the bit for a nonzero help id, so without an owner it is removed here.
    box.style = (style | MB_SETFOREGROUND) & ~MB_HELP;
    if (withHelp)
        box.style |= MB_HELP;
    box.owner = m_owner;
    if (!afx::MakeMsgBoxLayout(text, caption, style, withHelp, withHelp ? helpId : 0, presenter.DesktopRect(),
                               ServerButtonTexts(), box.layout))
        return 0;
    return presenter.RunModal(box);
}

bool CMessageBox::ShowModeless(CMsgRtnBase* answer, std::uint32_t textId, std::uint32_t captionId, std::uint32_t style,
                               std::uint32_t helpId)
{
    return ShowModeless(answer, ServerText(textId), ServerText(captionId), style, ResolveHelpId(helpId, textId));
}

bool CMessageBox::ShowModeless(CMsgRtnBase* answer, const std::string& text, const std::string& caption,
                               std::uint32_t style, std::uint32_t helpId)
{
    // The bit becomes part of the key: style 0x10 with help id 5 is held under style 0x4010, and
    // PendingCallers finds it only under that style.
    if (helpId != 0)
        style |= MB_HELP;

    if (style & (MB_SYSTEMMODAL | MB_TASKMODAL)) {
        // The callback may die while the modal loop runs; deliver through a withdrawable list.
        Delivery delivery;
        if (answer)
            delivery.answers.push_back(answer);
        m_deliveries.push_back(&delivery);
        std::shared_ptr<bool> alive = m_alive;
        const int button = ShowModal(text, caption, style, helpId);
        // If the box was destroyed during the modal loop, m_deliveries went with it, so no member
        // may be touched from here on.
        if (!*alive)
            return true;
        // Deliver registers the same list itself, so this registration ends first.
        std::erase(m_deliveries, &delivery);
        if (button == 0)
            return false;
        Deliver(delivery, button);
        return true;
    }

    // Button sets 0 (MB_OK) to 5 (MB_RETRYCANCEL) pass; 6 and above are refused. Modal requests
    // have already returned and do not reach this test.
    if ((style & MB_TYPEMASK) > MB_RETRYCANCEL)
        return false;

    CMsg key{text, caption, style, helpId};
    // With a box already up, the message only waits, without a beep. Otherwise the window is
    // opened before the entry is made, so a failed open adds nothing to the pending map.
    if (!m_showing) {
        afx::MsgBoxPresenter::Current().Beep(style);
        if (!OpenWindow(key))
            return false;
    }
    Pending& entry = Enter(key);
    if (answer)
        entry.answers.push_back(answer);
    return true;
}

bool CMessageBox::SetOwner(afx::MsgBoxOwner* owner)
{
    m_owner = owner;
    return true;
}

std::size_t CMessageBox::PendingCount() const
{
    std::size_t n = 0;
    for (const auto& bucket : m_pending)
        n += bucket.size();
    return n;
}

std::size_t CMessageBox::PendingCallers(const CMsg& msg) const
{
    const Pending* entry = Find(msg);
    return entry ? entry->answers.size() : 0;
}

void CMessageBox::Withdraw(const CMsgRtnBase* answer)
{
    if (!answer)
        return;
    for (CMessageBox* box : LiveBoxes())
        box->WithdrawHere(answer);
}

void CMessageBox::WithdrawHere(const CMsgRtnBase* answer)
{
    // Waiting lists can be shortened directly, while lists being delivered keep their length. An
    // entry left without callbacks stays pending and is still shown.
    for (auto& bucket : m_pending)
        for (Pending& entry : bucket)
            std::erase(entry.answers, answer);
    for (Delivery* delivery : m_deliveries)
        NullOut(delivery->answers, answer);
}

void CMessageBox::OnBoxAnswer(int button)
{
    if (!m_showing)
        return;
    m_window.reset();
    // Cleared before the callbacks run, so a ShowModeless made by one of them opens its window at
    // once.
    m_showing = false;

    // The key leaves the map before anyone is called, so a caller that reports the same message
    // again from its callback gets a box of its own instead of being answered by this press or
    // dropped with this list.
    Delivery delivery;
    auto& bucket = m_pending[m_current.Hash() % kBuckets];
    for (auto it = bucket.begin(); it != bucket.end(); ++it) {
        if (it->key == m_current) {
            delivery.answers = std::move(it->answers);
            bucket.erase(it);
            break;
        }
    }
    // False means a callback destroyed this object, so its members must not be read any more.
    if (!Deliver(delivery, button))
        return;

    // A callback may have put up a box already; only an idle box shows the next message.
    if (m_showing)
        return;
    if (Pending* next = FirstPending())
        OpenWindow(next->key);
}

void CMessageBox::OnBoxHelp() { afx::MsgBoxPresenter::Current().ShowHelp(m_current.helpId); }

bool CMessageBox::Deliver(Delivery& delivery, int button)
{
    std::shared_ptr<bool> alive = m_alive;
    m_deliveries.push_back(&delivery);
    for (std::size_t i = 0; i < delivery.answers.size(); ++i) {
        CMsgRtnBase* answer = delivery.answers[i];
        if (!answer)
            continue;
        // The slot is emptied before the call, so the list keeps no pointer to a callback that
        // dies while running. With answers A, B, A, if A withdraws itself during its first call,
        // the third slot is nulled and only B is still called.
        delivery.answers[i] = nullptr;
        answer->Invoke(button);
        if (!*alive)
            return false;
    }
    std::erase(m_deliveries, &delivery);
    return true;
}

CMessageBox::Pending* CMessageBox::Find(const CMsg& key)
{
    for (Pending& entry : m_pending[key.Hash() % kBuckets])
        if (entry.key == key)
            return &entry;
    return nullptr;
}

const CMessageBox::Pending* CMessageBox::Find(const CMsg& key) const
{
    for (const Pending& entry : m_pending[key.Hash() % kBuckets])
        if (entry.key == key)
            return &entry;
    return nullptr;
}

// An identical message gets the existing entry, so its callback joins the same box. The returned
// reference stays valid when other entries are added, because the buckets are linked lists.
CMessageBox::Pending& CMessageBox::Enter(const CMsg& key)
{
    if (Pending* entry = Find(key))
        return *entry;
    auto& bucket = m_pending[key.Hash() % kBuckets];
    bucket.push_front(Pending{key, {}});
    return bucket.front();
}

// Arrival order across buckets does not count: with messages in buckets 3 and 5, the one in bucket
// 3 is next even if it came later.
CMessageBox::Pending* CMessageBox::FirstPending()
{
    for (auto& bucket : m_pending)
        if (!bucket.empty())
            return &bucket.front();
    return nullptr;
}

bool CMessageBox::OpenWindow(const CMsg& msg)
{
    afx::MsgBoxPresenter& presenter = afx::MsgBoxPresenter::Current();
    afx::MsgBoxLayout layout;
    if (!afx::MakeMsgBoxLayout(msg.text, msg.caption, msg.style, msg.helpId != 0, msg.helpId, presenter.DesktopRect(),
                               ServerButtonTexts(), layout))
        return false;
    std::unique_ptr<afx::MsgBoxWindow> window = presenter.OpenModeless(layout, *this);
    if (!window)
        return false;
    // Members change only once the window exists, so a failed open leaves them as they were. The
    // message is copied because the pending entry it may come from is erased before its callbacks
    // run.
    m_window = std::move(window);
    m_current = msg;
    m_showing = true;
    return true;
}
