#pragma once

#include <cstdint>
#include <streambuf>
#include <vector>

namespace testsupport {

// A get area over bytes that stay the caller's, for a frame parser.
class ReadBuf : public std::streambuf {
public:
    explicit ReadBuf(const std::vector<std::uint8_t>& bytes)
    {
        char* p = const_cast<char*>(reinterpret_cast<const char*>(bytes.data()));
        setg(p, p, p + bytes.size());
    }
    std::size_t Left() const { return static_cast<std::size_t>(egptr() - gptr()); }
};

// Keeps every byte a writer puts; flushing succeeds.
class CollectBuf : public std::streambuf {
public:
    std::vector<std::uint8_t> bytes;

protected:
    int_type overflow(int_type c) override
    {
        if (!traits_type::eq_int_type(c, traits_type::eof()))
            bytes.push_back(static_cast<std::uint8_t>(c));
        return traits_type::not_eof(c);
    }
    int sync() override { return 0; }
};

} // namespace testsupport
