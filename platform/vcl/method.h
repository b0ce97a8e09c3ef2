#pragma once

// An event handler: one object and one of its member functions. Two methods are equal when both
// the object and the member are; an empty method is unassigned (calling it is a no-op returning a
// default value). The object is not owned: whoever sets a handler clears it before the object goes.

#include <cstring>
#include <type_traits>
#include <utility>

namespace vcl {

template <class Sig>
class Method;

template <class R, class... A>
class Method<R(A...)> {
public:
    Method() = default;

    template <class T>
    Method(T* object, R (T::*member)(A...))
    {
        Bind(object, member);
    }

    template <class T>
    Method(T* object, R (T::*member)(A...) const)
    {
        Bind(object, member);
    }

    explicit operator bool() const { return m_object != nullptr; }
    bool Assigned() const { return m_object != nullptr; }
    const void* Object() const { return m_object; }

    R operator()(A... args) const
    {
        if (!m_object) {
            if constexpr (std::is_void_v<R>) {
                return;
            } else {
                return R{};
            }
        }
        return m_thunk(m_object, m_code, std::forward<A>(args)...);
    }

    bool operator==(const Method& other) const
    {
        return m_object == other.m_object && m_thunk == other.m_thunk &&
               std::memcmp(m_code, other.m_code, sizeof m_code) == 0;
    }

private:
    // Room for a member pointer of single or multiple inheritance.
    static constexpr std::size_t kCodeSize = 2 * sizeof(void*);
    using Thunk = R (*)(void*, const unsigned char*, A...);

    template <class T, class M>
    void Bind(T* object, M member)
    {
        static_assert(sizeof(M) <= kCodeSize, "member pointer too large");
        if (!object || !member) {
            return;
        }
        m_object = const_cast<void*>(static_cast<const void*>(object));
        std::memcpy(m_code, &member, sizeof(M));
        m_thunk = [](void* o, const unsigned char* code, A... args) -> R {
            M m;
            std::memcpy(&m, code, sizeof(M));
// GCC sees the virtual-member branch of the call on a class without a vtable.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Warray-bounds"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
            return (static_cast<T*>(o)->*m)(std::forward<A>(args)...);
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif
        };
    }

    void* m_object = nullptr;
    Thunk m_thunk = nullptr;
    alignas(void*) unsigned char m_code[kCodeSize] = {};
};

} // namespace vcl
