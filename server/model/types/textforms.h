#pragma once

#include <istream>
#include <ostream>

#include "server/model/types/datatypes.h"

// Text forms of the data types, as they cross DDE. Output writes the value in the stream's locale
// (its decimal separator; digits are never grouped) and never fails. Input reads the type's form
// from the stream, leaves text after it unread and, when the text does not hold the form or the
// number lies outside the type, sets the stream's failbit and leaves the value as it was (a
// string alone becomes empty on an empty text). Nothing here throws unless the stream is set to.
//
// Like the stream operators of the numbers they are built on, the operations leave the float
// notation, precision and fill they used set on the stream. The time type reads "MaxTimeSpanDays"
// through GetTypeSettings() and the month names from the user's locale (userlocale.h) on every call.

std::ostream& operator<<(std::ostream& os, const QBBoolean& v);
std::ostream& operator<<(std::ostream& os, const QBChar& v);
std::ostream& operator<<(std::ostream& os, const QBShort& v);
std::ostream& operator<<(std::ostream& os, const QBUnsignedShort& v);
std::ostream& operator<<(std::ostream& os, const QBInt& v);
std::ostream& operator<<(std::ostream& os, const QBUnsignedInt& v); // also QBHandle, QBAddress
std::ostream& operator<<(std::ostream& os, const QBFloat& v);
std::ostream& operator<<(std::ostream& os, const QBDouble& v);
std::ostream& operator<<(std::ostream& os, const QBFixed& v);
std::ostream& operator<<(std::ostream& os, const QBLongFixed& v);
std::ostream& operator<<(std::ostream& os, const QBTimer& v);
std::ostream& operator<<(std::ostream& os, const QBString& v);
std::ostream& operator<<(std::ostream& os, const QBBmTime& v);

std::istream& operator>>(std::istream& is, QBBoolean& v);
std::istream& operator>>(std::istream& is, QBChar& v);
std::istream& operator>>(std::istream& is, QBShort& v);
std::istream& operator>>(std::istream& is, QBUnsignedShort& v);
std::istream& operator>>(std::istream& is, QBInt& v);
std::istream& operator>>(std::istream& is, QBUnsignedInt& v); // also QBHandle, QBAddress
std::istream& operator>>(std::istream& is, QBFloat& v);
std::istream& operator>>(std::istream& is, QBDouble& v);
std::istream& operator>>(std::istream& is, QBFixed& v);
std::istream& operator>>(std::istream& is, QBLongFixed& v);
std::istream& operator>>(std::istream& is, QBTimer& v);
std::istream& operator>>(std::istream& is, QBString& v);
std::istream& operator>>(std::istream& is, QBBmTime& v);

// The longest text a QBString reads.
inline constexpr std::size_t kMaxStringInput = 127;
