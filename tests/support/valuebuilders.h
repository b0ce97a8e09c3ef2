#pragma once

// Control data values written inline in a test: a value of any data type from its member, and
// the text and handle types by name.

#include "server/model/types/datatypes.h"

#include <cstdint>
#include <string>

namespace testsupport {

template <class T, class M>
T Make(M member)
{
    T t;
    t.m_value = member;
    return t;
}

inline QBString Text(const std::string& s)
{
    QBString q;
    q.m_value = s;
    return q;
}

inline QBHandle Handle(std::uint32_t h)
{
    QBHandle q;
    q.m_value = h;
    return q;
}

} // namespace testsupport
