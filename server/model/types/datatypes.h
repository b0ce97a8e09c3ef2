#pragma once

#include <cstdint>

#include "platform/afx/archive.h"
#include "platform/afx/cstring.h"
#include "platform/afx/object.h"

// The fifteen protocol data types of a control's values. Each holds one bare value in a public
// member, knows its one-byte type code and has an archive form (little-endian, through Serialize),
// a wire form (big-endian, wireforms.h) and a text form (textforms.h). A default-constructed value
// holds zero (the empty string). Serialize throws afx::CArchiveException (endOfFile on a short
// archive).

namespace QBTypeCode {
inline constexpr std::uint8_t Boolean = 0x01;
inline constexpr std::uint8_t Char = 0x02;
inline constexpr std::uint8_t Short = 0x03;
inline constexpr std::uint8_t UnsignedShort = 0x83;
inline constexpr std::uint8_t Int = 0x04;
inline constexpr std::uint8_t UnsignedInt = 0x84;
inline constexpr std::uint8_t Handle = 0x10;
inline constexpr std::uint8_t Address = 0x11;
inline constexpr std::uint8_t Float = 0x20;
inline constexpr std::uint8_t Double = 0x21;
inline constexpr std::uint8_t Fixed = 0x30;
inline constexpr std::uint8_t LongFixed = 0x31;
inline constexpr std::uint8_t BmTime = 0x40;
inline constexpr std::uint8_t Timer = 0x42;
inline constexpr std::uint8_t String = 0x50;
} // namespace QBTypeCode

class QBDataType : public afx::CObject {
    AFX_DECLARE_DYNAMIC(QBDataType)
public:
    virtual std::uint8_t GetTypeCode() const = 0;
};

// The common shape of the types that hold one number: code, member, Assign, archive form and the
// order of the range check.
template <class Derived, class T, std::uint8_t Code>
class QBScalar : public QBDataType {
public:
    using value_type = T;
    static constexpr std::uint8_t kTypeCode = Code;

    std::uint8_t GetTypeCode() const override { return Code; }
    Derived& Assign(const Derived& other)
    {
        m_value = other.m_value;
        return static_cast<Derived&>(*this);
    }
    void Serialize(afx::CArchive& ar) override
    {
        if (ar.IsStoring())
            ar << m_value;
        else
            ar >> m_value;
    }
    friend bool operator==(const Derived& a, const Derived& b) { return a.m_value == b.m_value; }
    friend bool operator<=(const Derived& a, const Derived& b) { return a.m_value <= b.m_value; }
    friend bool operator>=(const Derived& a, const Derived& b) { return a.m_value >= b.m_value; }

    T m_value = 0;

protected:
    QBScalar() = default;
    explicit QBScalar(T v) : m_value(v) {}
};

// Any byte; 0 is false, built from a truth value it holds 1 or 0. Never range-checked.
class QBBoolean : public QBScalar<QBBoolean, std::uint8_t, QBTypeCode::Boolean> {
    AFX_DECLARE_SERIAL(QBBoolean)
public:
    QBBoolean() = default;
    explicit QBBoolean(bool b) : QBScalar(b ? 1 : 0) {}
};

// An unsigned byte whose text form is one character.
class QBChar : public QBScalar<QBChar, std::uint8_t, QBTypeCode::Char> {
    AFX_DECLARE_SERIAL(QBChar)
};

class QBShort : public QBScalar<QBShort, std::int16_t, QBTypeCode::Short> {
    AFX_DECLARE_SERIAL(QBShort)
};

class QBUnsignedShort : public QBScalar<QBUnsignedShort, std::uint16_t, QBTypeCode::UnsignedShort> {
    AFX_DECLARE_SERIAL(QBUnsignedShort)
public:
    QBUnsignedShort() = default;
    explicit QBUnsignedShort(std::uint16_t v) : QBScalar(v) {}
};

class QBInt : public QBScalar<QBInt, std::int32_t, QBTypeCode::Int> {
    AFX_DECLARE_SERIAL(QBInt)
};

class QBUnsignedInt : public QBScalar<QBUnsignedInt, std::uint32_t, QBTypeCode::UnsignedInt> {
    AFX_DECLARE_SERIAL(QBUnsignedInt)
};

class QBFloat : public QBScalar<QBFloat, float, QBTypeCode::Float> {
    AFX_DECLARE_SERIAL(QBFloat)
};

class QBDouble : public QBScalar<QBDouble, double, QBTypeCode::Double> {
    AFX_DECLARE_SERIAL(QBDouble)
};

// Signed 16.16 fixed point: value = m_value / 65536.
class QBFixed : public QBScalar<QBFixed, std::int32_t, QBTypeCode::Fixed> {
    AFX_DECLARE_SERIAL(QBFixed)
};

// A duration in quarter seconds.
class QBTimer : public QBScalar<QBTimer, std::uint32_t, QBTypeCode::Timer> {
    AFX_DECLARE_SERIAL(QBTimer)
};

// A value handle of the symbol table: an unsigned 32-bit number with its own code.
class QBHandle : public QBUnsignedInt {
    AFX_DECLARE_SERIAL(QBHandle)
public:
    static constexpr std::uint8_t kTypeCode = QBTypeCode::Handle;
    QBHandle() = default;
    std::uint8_t GetTypeCode() const override { return kTypeCode; }
    QBHandle& Assign(const QBHandle& other)
    {
        m_value = other.m_value;
        return *this;
    }
};

// A program-memory address: an unsigned 32-bit number with its own code.
class QBAddress : public QBUnsignedInt {
    AFX_DECLARE_SERIAL(QBAddress)
public:
    static constexpr std::uint8_t kTypeCode = QBTypeCode::Address;
    QBAddress() = default;
    std::uint8_t GetTypeCode() const override { return kTypeCode; }
    QBAddress& Assign(const QBAddress& other)
    {
        m_value = other.m_value;
        return *this;
    }
};

// Signed 32.32 fixed point: the pair is the two's complement 64-bit number (integer << 32 |
// fraction); -0.25 is integer -1, fraction 0xC0000000.
class QBLongFixed : public QBDataType {
    AFX_DECLARE_SERIAL(QBLongFixed)
public:
    static constexpr std::uint8_t kTypeCode = QBTypeCode::LongFixed;
    QBLongFixed() = default;
    QBLongFixed(const QBLongFixed&) = default;
    QBLongFixed& operator=(const QBLongFixed&) = default;
    QBLongFixed(std::int32_t integer, std::uint32_t fraction) : m_integer(integer), m_fraction(fraction) {}
    std::uint8_t GetTypeCode() const override { return kTypeCode; }
    QBLongFixed& Assign(const QBLongFixed& other)
    {
        m_integer = other.m_integer;
        m_fraction = other.m_fraction;
        return *this;
    }
    void Serialize(afx::CArchive& ar) override;
    std::int64_t AsInt64() const
    {
        return static_cast<std::int64_t>((static_cast<std::uint64_t>(static_cast<std::uint32_t>(m_integer)) << 32) |
                                         m_fraction);
    }
    friend bool operator==(const QBLongFixed& a, const QBLongFixed& b) { return a.AsInt64() == b.AsInt64(); }
    friend bool operator<=(const QBLongFixed& a, const QBLongFixed& b) { return a.AsInt64() <= b.AsInt64(); }
    friend bool operator>=(const QBLongFixed& a, const QBLongFixed& b) { return a.AsInt64() >= b.AsInt64(); }

    std::int32_t m_integer = 0;
    std::uint32_t m_fraction = 0;
};

// Text without NUL characters.
class QBString : public QBDataType {
    AFX_DECLARE_SERIAL(QBString)
public:
    static constexpr std::uint8_t kTypeCode = QBTypeCode::String;
    QBString() = default;
    QBString(const QBString&) = default;
    QBString& operator=(const QBString&) = default;
    explicit QBString(const char* text) : m_value(text ? text : "") {}
    std::uint8_t GetTypeCode() const override { return kTypeCode; }
    QBString& Assign(const QBString& other)
    {
        m_value = other.m_value;
        return *this;
    }
    void Serialize(afx::CArchive& ar) override;
    friend bool operator==(const QBString& a, const QBString& b) { return a.m_value == b.m_value; }
    friend bool operator<=(const QBString& a, const QBString& b) { return a.m_value <= b.m_value; }
    friend bool operator>=(const QBString& a, const QBString& b) { return a.m_value >= b.m_value; }

    afx::CString m_value;
};

// A point in time (seconds from 1970-01-01 00:00:00, no time zone) or a duration, with
// microseconds; ordered as unsigned seconds, then unsigned microseconds.
class QBBmTime : public QBDataType {
    AFX_DECLARE_SERIAL(QBBmTime)
public:
    static constexpr std::uint8_t kTypeCode = QBTypeCode::BmTime;
    QBBmTime() = default;
    QBBmTime(const QBBmTime&) = default;
    QBBmTime& operator=(const QBBmTime&) = default;
    QBBmTime(std::uint32_t seconds, std::uint32_t microseconds) : m_seconds(seconds), m_microseconds(microseconds) {}
    std::uint8_t GetTypeCode() const override { return kTypeCode; }
    QBBmTime& Assign(const QBBmTime& other)
    {
        m_seconds = other.m_seconds;
        m_microseconds = other.m_microseconds;
        return *this;
    }
    void Serialize(afx::CArchive& ar) override;
    std::uint64_t Key() const { return (static_cast<std::uint64_t>(m_seconds) << 32) | m_microseconds; }
    friend bool operator==(const QBBmTime& a, const QBBmTime& b) { return a.Key() == b.Key(); }
    friend bool operator<=(const QBBmTime& a, const QBBmTime& b) { return a.Key() <= b.Key(); }
    friend bool operator>=(const QBBmTime& a, const QBBmTime& b) { return a.Key() >= b.Key(); }

    std::uint32_t m_seconds = 0;
    std::uint32_t m_microseconds = 0;
};

// Whether values of T are checked against a minimum and a maximum before a write.
template <class T>
inline constexpr bool kRangeChecked = true;
template <>
inline constexpr bool kRangeChecked<QBBoolean> = false;
