#pragma once

#include "platform/afx/object.h"
#include "platform/afx/msgboxpresenter.h"
#include "server/link/core/callbacks.h"

#include <array>
#include <cstdint>
#include <list>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

// A message box that does not block. A caller that must not wait hands in an answer callback and
// returns at once; the box is answered later. Identical messages (same text, caption, style and
// help id) that arrive while one is pending share one box: one press answers all their callers,
// oldest first. Other messages wait and are shown one at a time after the box on screen is
// answered. The same class shows ordinary modal boxes.
//
// User-interface thread only. Boxes are drawn by afx::MsgBoxPresenter::Current(), their buttons
// captioned from the server's string table.
// Answer callbacks are never owned: they are called from the box's button handler after the box
// window is gone. A callback whose owner dies while it is pending must be withdrawn first
// (Withdraw, or use CMsgBoxBoundReturn, which withdraws itself). A callback may show further boxes,
// run modal loops, withdraw other callbacks or destroy this box.
class CMessageBox : public afx::CObject, private afx::MsgBoxEvents {
    AFX_DECLARE_DYNAMIC(CMessageBox)
public:
    // The key of a pending message.
    struct CMsg {
        std::string text;
        std::string caption;
        std::uint32_t style = 0;
        std::uint32_t helpId = 0;

        bool operator==(const CMsg&) const = default;
        std::uint32_t Hash() const;
    };

    CMessageBox();
    // Takes a box on screen down and frees the pending lists without calling their callbacks.
    ~CMessageBox() override;
    CMessageBox(const CMessageBox&) = delete;
    CMessageBox& operator=(const CMessageBox&) = delete;

    // Modal box by string ids of the server's string table (a missing string is empty); help id
    // kHelpDefault means 0x30000 + textId. Returns the button, 0 when no box could be shown.
    virtual int ShowModal(std::uint32_t textId, std::uint32_t captionId, std::uint32_t style, std::uint32_t helpId);
    // Modal box by texts. Help is offered only when an owner is set and helpId is not 0.
    virtual int ShowModal(const std::string& text, const std::string& caption, std::uint32_t style,
                          std::uint32_t helpId);
    // Modeless box by string ids; the help-id rule as for ShowModal.
    virtual bool ShowModeless(CMsgRtnBase* answer, std::uint32_t textId, std::uint32_t captionId, std::uint32_t style,
                              std::uint32_t helpId);
    // Modeless box by texts. True when the message is on screen or pending; false (and `answer` is
    // never called) when the style's button set is not known or the window cannot be created.
    // MB_SYSTEMMODAL or MB_TASKMODAL shows it modally and calls `answer` before returning.
    // A null `answer` shows the message without calling anyone.
    virtual bool ShowModeless(CMsgRtnBase* answer, const std::string& text, const std::string& caption,
                              std::uint32_t style, std::uint32_t helpId);

    // The owner of modal boxes (not owned; null = none). Returns true.
    bool SetOwner(afx::MsgBoxOwner* owner);
    afx::MsgBoxOwner* GetOwner() const { return m_owner; }

    bool IsShowing() const { return m_showing; }
    // The message on screen (meaningful while IsShowing()).
    const CMsg& GetCurrent() const { return m_current; }
    // Messages waiting for an answer, the one on screen included.
    std::size_t PendingCount() const;
    // Callers waiting on `msg` (0 when it is not pending).
    std::size_t PendingCallers(const CMsg& msg) const;

    // Removes `answer` from every pending list of every message box in the process, and from any
    // answer being delivered, so it is never called again. Messages stay on screen and pending.
    static void Withdraw(const CMsgRtnBase* answer);

protected:
    // Removes `answer` from this box only.
    void WithdrawHere(const CMsgRtnBase* answer);

private:
    static constexpr std::size_t kBuckets = 17;

    struct Pending {
        CMsg key;
        std::vector<CMsgRtnBase*> answers; // oldest first
    };
    // Callbacks being called for one answer; withdrawn ones are nulled in place.
    struct Delivery {
        std::vector<CMsgRtnBase*> answers;
    };

    void OnBoxAnswer(int button) override;
    void OnBoxHelp() override;

    Pending* Find(const CMsg& key);
    const Pending* Find(const CMsg& key) const;
    Pending& Enter(const CMsg& key);
    Pending* FirstPending();
    bool OpenWindow(const CMsg& msg);
    // Calls every callback still in `delivery`; false when this box was destroyed meanwhile.
    bool Deliver(Delivery& delivery, int button);

    afx::MsgBoxOwner* m_owner = nullptr;
    std::unique_ptr<afx::MsgBoxWindow> m_window;
    bool m_showing = false;
    CMsg m_current;
    // In the order answered boxes pick the next one: bucket by bucket (a key's bucket is its hash
    // modulo 17), the most recently entered first within a bucket.
    std::array<std::list<Pending>, kBuckets> m_pending;
    std::vector<Delivery*> m_deliveries;
    std::shared_ptr<bool> m_alive;
};

// An answer callback bound to a member of T, and optionally to values handed to the member before
// the button (for example the connection the box was raised for). Like CMsgBoxObjReturn it does
// nothing while unbound; unlike it, it withdraws itself from every message box when destroyed, so
// an owner that embeds it can die while its box is still up.
template <class T, class... Bound>
class CMsgBoxBoundReturn : public CMsgRtnBase {
public:
    using Member = void (T::*)(Bound..., int);

    CMsgBoxBoundReturn() = default;
    CMsgBoxBoundReturn(T* target, Member member, Bound... bound)
        : m_target(target), m_member(member), m_bound(std::move(bound)...)
    {
    }
    CMsgBoxBoundReturn(const CMsgBoxBoundReturn&) = delete;
    CMsgBoxBoundReturn& operator=(const CMsgBoxBoundReturn&) = delete;
    ~CMsgBoxBoundReturn() override { CMessageBox::Withdraw(this); }

    void Bind(T* target, Member member, Bound... bound)
    {
        m_target = target;
        m_member = member;
        m_bound = std::tuple<Bound...>(std::move(bound)...);
    }

    void Invoke(int button) override
    {
        if (!m_target || !m_member)
            return;
        std::apply([&](auto&... b) { (m_target->*m_member)(b..., button); }, m_bound);
    }

private:
    T* m_target = nullptr;
    Member m_member = nullptr;
    std::tuple<Bound...> m_bound;
};
