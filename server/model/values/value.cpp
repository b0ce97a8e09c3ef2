/*
 * Holds the name, handle and access byte of a value and moves them to and from an archive; the
 * loading constructor and Store must keep the same order.
 */
#include "server/model/values/value.h"

#include "platform/afx/archive.h"
#include "server/model/values/valuewire.h"

Value::Value(const QBString& name, const QBHandle& handle, std::uint8_t access)
    : m_name(name), m_handle(handle), m_access(access)
{
}

Value::Value(afx::CArchive& ar) : Dynamic::CBase(ar)
{
    m_name.Serialize(ar);
    m_handle.Serialize(ar);
    ar >> m_access;
}

Value::~Value() = default;

void Value::Store(afx::CArchive& ar) const
{
    // The same Serialize call loads and stores, so a const object needs the cast.
    const_cast<QBString&>(m_name).Serialize(ar);
    const_cast<QBHandle&>(m_handle).Serialize(ar);
    ar << m_access;
}

std::uint32_t Value::GetHandleValue() const { return ValueWire<QBHandle>::Get(m_handle); }
