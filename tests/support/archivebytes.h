#pragma once

#include "platform/afx/archive.h"
#include "platform/afx/file.h"

#include <cstdint>
#include <initializer_list>
#include <vector>

// Stored forms in tests: the bytes an archive holds after a store, and the little-endian pieces of
// one written out by hand.
namespace testsupport {

// What `store(ar)` wrote to a storing archive, once the archive is closed.
template <class F>
std::vector<std::uint8_t> Store(F&& store)
{
    afx::CMemFile file;
    {
        afx::CArchive ar(&file, afx::CArchive::store);
        store(ar);
        ar.Close();
    }
    return file.Data();
}

inline std::vector<std::uint8_t> Word(std::uint16_t v)
{
    return {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8)};
}

inline std::vector<std::uint8_t> Dword(std::uint32_t v)
{
    return {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v >> 16),
            static_cast<std::uint8_t>(v >> 24)};
}

inline std::vector<std::uint8_t> Concat(std::initializer_list<std::vector<std::uint8_t>> parts)
{
    std::vector<std::uint8_t> out;
    for (const auto& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

} // namespace testsupport
