#pragma once

// Reads a variable-size telephony structure: a zeroed buffer of a first size, dwTotalSize set, the
// call; when dwNeededSize exceeds dwTotalSize, once more with the needed size. A failing call
// throws CTAPIException; allocation failure throws std::bad_alloc.

#include "server/link/tapi/tapiexception.h"

#include <cstdint>
#include <cstring>
#include <vector>

namespace tapibuf {

// Upper bound of any answer we accept; beyond it the answer is treated as broken.
inline constexpr tapi::DWORD kMaxSize = 1u << 20;

template <class T, class Call>
std::vector<std::uint8_t> Read(tapi::DWORD firstSize, Call&& call)
{
    tapi::DWORD size = firstSize < sizeof(T) ? static_cast<tapi::DWORD>(sizeof(T)) : firstSize;
    for (int round = 0; round < 3; ++round) {
        std::vector<std::uint8_t> buf(size, 0);
        T* p = reinterpret_cast<T*>(buf.data());
        p->dwTotalSize = size;
        ThrowIfTapiError(call(p));
        if (p->dwNeededSize <= p->dwTotalSize)
            return buf;
        if (p->dwNeededSize > kMaxSize)
            throw CTAPIException(tapi::LINEERR_STRUCTURETOOSMALL);
        size = p->dwNeededSize;
    }
    throw CTAPIException(tapi::LINEERR_STRUCTURETOOSMALL);
}

template <class T>
const T* As(const std::vector<std::uint8_t>& buf)
{
    return buf.size() >= sizeof(T) ? reinterpret_cast<const T*>(buf.data()) : nullptr;
}

// The string at (size, offset) of a buffer; its last byte counts as the terminating NUL whatever
// it holds. Empty when size or offset is 0 or the string does not lie inside the buffer.
inline std::string String(const std::vector<std::uint8_t>& buf, tapi::DWORD size, tapi::DWORD offset)
{
    if (size == 0 || offset == 0 || offset > buf.size() || size > buf.size() - offset)
        return {};
    const char* p = reinterpret_cast<const char*>(buf.data()) + offset;
    std::size_t n = strnlen(p, size - 1);
    return std::string(p, n);
}

} // namespace tapibuf
