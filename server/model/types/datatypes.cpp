#include "server/model/types/datatypes.h"

// The types never appear in an archive as objects of their own; the schema numbers only keep the
// class records well-formed.
AFX_IMPLEMENT_DYNAMIC(QBDataType, afx::CObject)
AFX_IMPLEMENT_SERIAL(QBBoolean, QBDataType, 1)
AFX_IMPLEMENT_SERIAL(QBChar, QBDataType, 1)
AFX_IMPLEMENT_SERIAL(QBShort, QBDataType, 1)
AFX_IMPLEMENT_SERIAL(QBUnsignedShort, QBDataType, 1)
AFX_IMPLEMENT_SERIAL(QBInt, QBDataType, 1)
AFX_IMPLEMENT_SERIAL(QBUnsignedInt, QBDataType, 1)
AFX_IMPLEMENT_SERIAL(QBHandle, QBUnsignedInt, 1)
AFX_IMPLEMENT_SERIAL(QBAddress, QBUnsignedInt, 1)
AFX_IMPLEMENT_SERIAL(QBFloat, QBDataType, 1)
AFX_IMPLEMENT_SERIAL(QBDouble, QBDataType, 1)
AFX_IMPLEMENT_SERIAL(QBFixed, QBDataType, 1)
AFX_IMPLEMENT_SERIAL(QBLongFixed, QBDataType, 1)
AFX_IMPLEMENT_SERIAL(QBTimer, QBDataType, 1)
AFX_IMPLEMENT_SERIAL(QBString, QBDataType, 1)
AFX_IMPLEMENT_SERIAL(QBBmTime, QBDataType, 1)

void QBLongFixed::Serialize(afx::CArchive& ar)
{
    if (ar.IsStoring()) {
        ar << m_integer << m_fraction;
    } else {
        // Both fields or neither: a short archive leaves the value as it was.
        std::int32_t integer;
        std::uint32_t fraction;
        ar >> integer >> fraction;
        m_integer = integer;
        m_fraction = fraction;
    }
}

void QBString::Serialize(afx::CArchive& ar)
{
    if (ar.IsStoring())
        ar << m_value;
    else
        ar >> m_value;
}

void QBBmTime::Serialize(afx::CArchive& ar)
{
    if (ar.IsStoring()) {
        ar << m_seconds << m_microseconds;
    } else {
        std::uint32_t seconds, microseconds;
        ar >> seconds >> microseconds;
        m_seconds = seconds;
        m_microseconds = microseconds;
    }
}
