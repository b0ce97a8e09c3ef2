#pragma once

#include "platform/afx/object.h"

#include <cstdint>
#include <utility>

// Callback objects: a target object bound to one of its member functions, called through one
// virtual `Invoke`. Owners embed the callbacks they hand out as members and bind them in their
// constructors; whoever calls a callback never owns it. `Invoke` runs on the caller's thread (the
// user-interface thread for the whole link layer), synchronously.
//
// `CallbackOf<Args...>` is the interface of a callback taking Args; `MemberCallback<Iface, T, Args...>`
// implements an interface derived from it over a member of T. A class that fires its own kind of
// callback declares the interface as a member class and the template as an alias, e.g.
//     class EventDispatch : public CallbackOf<std::uint16_t> {};
//     template <class T> using WinCommDevEventDispatch =
//         MemberCallback<WinCommDev::EventDispatch, T, std::uint16_t>;
template <class... Args>
class CallbackOf : public afx::CObject {
public:
    virtual void Invoke(Args... args) = 0;
};

// Calls the bound member unconditionally: invoking an unbound one is a programming error.
template <class Iface, class T, class... Args>
class MemberCallback : public Iface {
public:
    using Member = void (T::*)(Args...);

    MemberCallback() = default;
    MemberCallback(T* target, Member member) : m_target(target), m_member(member) {}

    void Bind(T* target, Member member)
    {
        m_target = target;
        m_member = member;
    }
    T* GetTarget() const { return m_target; }

    void Invoke(Args... args) override { (m_target->*m_member)(std::forward<Args>(args)...); }

private:
    T* m_target = nullptr;
    Member m_member = nullptr;
};

// Status reported through FunctionReturnBase and ReadFnReturnBase.
namespace ReturnStatus {
inline constexpr std::uint32_t NotDone = 0; // not started, or the reply could not be decoded
inline constexpr std::uint32_t Replied = 1; // the result byte is the reply's first byte, 0 = success
inline constexpr std::uint32_t Failed = 2;  // no valid reply; the result byte means nothing
} // namespace ReturnStatus

// Fired by every Exchange when it ends, either way; the owner then looks at the exchange's state.
class Event : public CallbackOf<> {};
template <class T>
class NotifyEvent : public MemberCallback<Event, T> {
public:
    using MemberCallback<Event, T>::MemberCallback;
};

// (status, result byte)
class FunctionReturnBase : public CallbackOf<std::uint32_t, std::uint8_t> {};
template <class T>
class FunctionReturn : public MemberCallback<FunctionReturnBase, T, std::uint32_t, std::uint8_t> {
public:
    using MemberCallback<FunctionReturnBase, T, std::uint32_t, std::uint8_t>::MemberCallback;
};

// (status, result byte, the value read)
template <class V>
class ReadFnReturnBase : public CallbackOf<std::uint32_t, std::uint8_t, V&> {
};
template <class T, class V>
class ReadFnReturn : public MemberCallback<ReadFnReturnBase<V>, T, std::uint32_t, std::uint8_t, V&> {
public:
    using MemberCallback<ReadFnReturnBase<V>, T, std::uint32_t, std::uint8_t, V&>::MemberCallback;
};

// (button id chosen in the server's message box)
class CMsgRtnBase : public CallbackOf<int> {};

// The one callback that checks its binding: with no target or no member, Invoke does nothing.
template <class T>
class CMsgBoxObjReturn : public CMsgRtnBase {
public:
    using Member = void (T::*)(int);

    CMsgBoxObjReturn() = default;
    CMsgBoxObjReturn(T* target, Member member) : m_target(target), m_member(member) {}

    void Bind(T* target, Member member)
    {
        m_target = target;
        m_member = member;
    }

    void Invoke(int button) override
    {
        if (m_target && m_member)
            (m_target->*m_member)(button);
    }

private:
    T* m_target = nullptr;
    Member m_member = nullptr;
};
