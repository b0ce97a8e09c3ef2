#pragma once

#include "server/link/core/bytestream.h"
#include "server/model/types/datatypes.h"

// Wire forms of the data types inside protocol payloads: big-endian through the byte stream, a
// two-field type as two double words (first field first), a string as its characters and one NUL.
// WireExtract throws NetException 37014 when the stream is too short and then leaves the value as
// it was; a string without its NUL also consumes the rest of the stream.

void WireAppend(ByteStream& bs, const QBBoolean& v);
void WireAppend(ByteStream& bs, const QBChar& v);
void WireAppend(ByteStream& bs, const QBShort& v);
void WireAppend(ByteStream& bs, const QBUnsignedShort& v);
void WireAppend(ByteStream& bs, const QBInt& v);
void WireAppend(ByteStream& bs, const QBUnsignedInt& v); // also QBHandle, QBAddress
void WireAppend(ByteStream& bs, const QBFloat& v);
void WireAppend(ByteStream& bs, const QBDouble& v);
void WireAppend(ByteStream& bs, const QBFixed& v);
void WireAppend(ByteStream& bs, const QBLongFixed& v);
void WireAppend(ByteStream& bs, const QBTimer& v);
void WireAppend(ByteStream& bs, const QBString& v);
void WireAppend(ByteStream& bs, const QBBmTime& v);

void WireExtract(ByteStream& bs, QBBoolean& v);
void WireExtract(ByteStream& bs, QBChar& v);
void WireExtract(ByteStream& bs, QBShort& v);
void WireExtract(ByteStream& bs, QBUnsignedShort& v);
void WireExtract(ByteStream& bs, QBInt& v);
void WireExtract(ByteStream& bs, QBUnsignedInt& v); // also QBHandle, QBAddress
void WireExtract(ByteStream& bs, QBFloat& v);
void WireExtract(ByteStream& bs, QBDouble& v);
void WireExtract(ByteStream& bs, QBFixed& v);
void WireExtract(ByteStream& bs, QBLongFixed& v);
void WireExtract(ByteStream& bs, QBTimer& v);
void WireExtract(ByteStream& bs, QBString& v);
void WireExtract(ByteStream& bs, QBBmTime& v);
