/*
 * Gives every data type the same static interface, so that code written once as a template can
 * read, write and range-check any value. The general template picks the stream call from the size
 * and type of m_value; strings and the two types made of two words have their own specialisations.
 * Take and Put must stay mirror images, since field order and width are all that define the wire
 * form here.
 */
#pragma once

#include <cstdint>
#include <string>

#include "server/link/core/bytestream.h"
#include "server/model/types/datatypes.h"

// How the value classes move each data type through requests and replies (big-endian, two words
// first field first), and the order of their range check. A short reply throws NetException 37014.
template <class T>
struct ValueWire {
    static constexpr std::uint8_t kCode = T::kTypeCode;
    using Member = decltype(T::m_value);

    static T Initial() { return T(); }
    static Member Get(const T& v) { return v.m_value; }
    static void Set(T& v, Member m) { v.m_value = m; }

    static void Take(ByteStream& s, T& v)
    {
        // Chosen at compile time: one-byte and two-byte members go by size, float and double by
        // type. The last branch reads four bytes, so a wider integer member would lose its upper
        // half.
        if constexpr (sizeof(Member) == 1)
            v.m_value = static_cast<Member>(s.ExtractByte());
        else if constexpr (sizeof(Member) == 2)
            v.m_value = static_cast<Member>(s.ExtractWord());
        else if constexpr (std::is_same_v<Member, float>)
            v.m_value = s.ExtractFloat();
        else if constexpr (std::is_same_v<Member, double>)
            v.m_value = s.ExtractDouble();
        else
            v.m_value = static_cast<Member>(s.ExtractDword());
    }

    static void Put(ByteStream& s, const T& v)
    {
        if constexpr (sizeof(Member) == 1)
            s.AppendByte(static_cast<std::uint8_t>(v.m_value));
        else if constexpr (sizeof(Member) == 2)
            s.AppendWord(static_cast<std::uint16_t>(v.m_value));
        else if constexpr (std::is_same_v<Member, float>)
            s.AppendFloat(v.m_value);
        else if constexpr (std::is_same_v<Member, double>)
            s.AppendDouble(v.m_value);
        else
            s.AppendDword(static_cast<std::uint32_t>(v.m_value));
    }

    // Inclusive limits in the member's own order; a float that does not compare is refused.
    static bool InRange(const T& v, const T& minimum, const T& maximum)
    {
        // Types without a range check accept everything, whatever the limits hold. For the others,
        // limits 0 and 10 let 0 and 10 through and refuse 11.
        if constexpr (!kRangeChecked<T>)
            return true;
        else
            return v.m_value >= minimum.m_value && v.m_value <= maximum.m_value;
    }
};

template <>
struct ValueWire<QBString> {
    static constexpr std::uint8_t kCode = QBString::kTypeCode;
    static QBString Initial() { return QBString(); }
    // Returns a reference into v, so it must not outlive v or be held across a change to it.
    static const std::string& Get(const QBString& v) { return v.m_value; }
    static void Set(QBString& v, const std::string& text) { v.m_value = text; }
    static void Take(ByteStream& s, QBString& v)
    {
        // Read into a local first, so a reply that ends early throws before v is changed.
        std::string text;
        s.ExtractString(text);
        v.m_value = text;
    }
    static void Put(ByteStream& s, const QBString& v) { s.AppendString(v.m_value); }
    // Byte by byte as unsigned characters; a leading part sorts first.
    static bool InRange(const QBString& v, const QBString& minimum, const QBString& maximum)
    {
        // With limits B and D, the text D passes but DA is refused, because the longer string
        // sorts after its own leading part.
        return v.m_value.compare(minimum.m_value) >= 0 && v.m_value.compare(maximum.m_value) <= 0;
    }
};

template <>
struct ValueWire<QBLongFixed> {
    // There is no Member, Get or Set here, as the value is two fields; templates that use those
    // names do not compile for this type.
    static constexpr std::uint8_t kCode = QBLongFixed::kTypeCode;
    static QBLongFixed Initial() { return QBLongFixed(); }
    static void Take(ByteStream& s, QBLongFixed& v)
    {
        // The first word waits in a local until the second has been read. If the second is
        // missing, the throw comes before either field of v is assigned, so v never mixes old and
        // new halves.
        std::int32_t integer = static_cast<std::int32_t>(s.ExtractDword());
        v.m_fraction = s.ExtractDword();
        v.m_integer = integer;
    }
    static void Put(ByteStream& s, const QBLongFixed& v)
    {
        s.AppendDword(static_cast<std::uint32_t>(v.m_integer));
        s.AppendDword(v.m_fraction);
    }
    static bool InRange(const QBLongFixed& v, const QBLongFixed& minimum, const QBLongFixed& maximum)
    {
        // Both fields are compared together through AsInt64; checking them one by one would
        // wrongly refuse values whose fraction lies outside the limits' fractions.
        return v.AsInt64() >= minimum.AsInt64() && v.AsInt64() <= maximum.AsInt64();
    }
};

template <>
struct ValueWire<QBBmTime> {
    static constexpr std::uint8_t kCode = QBBmTime::kTypeCode;
    static QBBmTime Initial() { return QBBmTime(); }
    static void Take(ByteStream& s, QBBmTime& v)
    {
        // Held back for the same reason as in QBLongFixed: a short reply must leave both fields as
        // they were.
        std::uint32_t seconds = s.ExtractDword();
        v.m_microseconds = s.ExtractDword();
        v.m_seconds = seconds;
    }
    static void Put(ByteStream& s, const QBBmTime& v)
    {
        s.AppendDword(v.m_seconds);
        s.AppendDword(v.m_microseconds);
    }
    static bool InRange(const QBBmTime& v, const QBBmTime& minimum, const QBBmTime& maximum)
    {
        return v.Key() >= minimum.Key() && v.Key() <= maximum.Key();
    }
};
