/*
 * Converts each value type to and from payload bytes, leaving byte order to the stream. Signed
 * integers and fixed values travel as their unsigned bit pattern and are cast back on extraction,
 * so the sign survives. Single fields are assigned only once their extraction has succeeded, while
 * two-field types check the size first. Append and extract must handle the fields in the same
 * order.
 */
#include "server/model/types/wireforms.h"

#include "server/link/core/netexception.h"

void WireAppend(ByteStream& bs, const QBBoolean& v) { bs.AppendByte(v.m_value); }
void WireAppend(ByteStream& bs, const QBChar& v) { bs.AppendByte(v.m_value); }
// A short of -2 goes out as 0xFFFE, and the cast in WireExtract turns that back into -2.
void WireAppend(ByteStream& bs, const QBShort& v) { bs.AppendWord(static_cast<std::uint16_t>(v.m_value)); }
void WireAppend(ByteStream& bs, const QBUnsignedShort& v) { bs.AppendWord(v.m_value); }
void WireAppend(ByteStream& bs, const QBInt& v) { bs.AppendDword(static_cast<std::uint32_t>(v.m_value)); }
void WireAppend(ByteStream& bs, const QBUnsignedInt& v) { bs.AppendDword(v.m_value); }
void WireAppend(ByteStream& bs, const QBFloat& v) { bs.AppendFloat(v.m_value); }
void WireAppend(ByteStream& bs, const QBDouble& v) { bs.AppendDouble(v.m_value); }
void WireAppend(ByteStream& bs, const QBFixed& v) { bs.AppendDword(static_cast<std::uint32_t>(v.m_value)); }
void WireAppend(ByteStream& bs, const QBTimer& v) { bs.AppendDword(v.m_value); }
void WireAppend(ByteStream& bs, const QBString& v) { bs.AppendString(v.m_value); }

void WireAppend(ByteStream& bs, const QBLongFixed& v)
{
    bs.AppendDword(static_cast<std::uint32_t>(v.m_integer));
    bs.AppendDword(v.m_fraction);
}

void WireAppend(ByteStream& bs, const QBBmTime& v)
{
    bs.AppendDword(v.m_seconds);
    bs.AppendDword(v.m_microseconds);
}

void WireExtract(ByteStream& bs, QBBoolean& v) { v.m_value = bs.ExtractByte(); }
void WireExtract(ByteStream& bs, QBChar& v) { v.m_value = bs.ExtractByte(); }
void WireExtract(ByteStream& bs, QBShort& v) { v.m_value = static_cast<std::int16_t>(bs.ExtractWord()); }
void WireExtract(ByteStream& bs, QBUnsignedShort& v) { v.m_value = bs.ExtractWord(); }
void WireExtract(ByteStream& bs, QBInt& v) { v.m_value = static_cast<std::int32_t>(bs.ExtractDword()); }
void WireExtract(ByteStream& bs, QBUnsignedInt& v) { v.m_value = bs.ExtractDword(); }
void WireExtract(ByteStream& bs, QBFloat& v) { v.m_value = bs.ExtractFloat(); }
void WireExtract(ByteStream& bs, QBDouble& v) { v.m_value = bs.ExtractDouble(); }
void WireExtract(ByteStream& bs, QBFixed& v) { v.m_value = static_cast<std::int32_t>(bs.ExtractDword()); }
void WireExtract(ByteStream& bs, QBTimer& v) { v.m_value = bs.ExtractDword(); }

void WireExtract(ByteStream& bs, QBString& v)
{
    // The text is extracted into a local, so v keeps its old text if the extraction throws.
    std::string text;
    bs.ExtractString(text);
    v.m_value = std::move(text);
}

// Two fields or none: a reply that holds only the first leaves the stream and the value alone.
void WireExtract(ByteStream& bs, QBLongFixed& v)
{
    // With 6 bytes left, the first extract would succeed and change m_integer before the second
    // failed. Asking for both double words, 8 bytes, up front rules that out.
    if (bs.GetSize() < 8)
        ThrowNetException(MsgId::InvalidReplySyntax);
    v.m_integer = static_cast<std::int32_t>(bs.ExtractDword());
    v.m_fraction = bs.ExtractDword();
}

void WireExtract(ByteStream& bs, QBBmTime& v)
{
    // Seconds and microseconds take 4 bytes each, so 7 remaining bytes are refused before either
    // field changes.
    if (bs.GetSize() < 8)
        ThrowNetException(MsgId::InvalidReplySyntax);
    v.m_seconds = bs.ExtractDword();
    v.m_microseconds = bs.ExtractDword();
}
