#include "tools/simctl/streambufs.h"

namespace simctl {

void InputQueueBuf::Append(std::span<const std::uint8_t> bytes)
{
    // Keep only what is not consumed yet, then add the new bytes.
    std::vector<char> next(gptr(), egptr());
    next.insert(next.end(), bytes.begin(), bytes.end());
    m_storage.swap(next);
    setg(m_storage.data(), m_storage.data(), m_storage.data() + m_storage.size());
}

CollectBuf::int_type CollectBuf::overflow(int_type c)
{
    if (!traits_type::eq_int_type(c, traits_type::eof()))
        m_bytes.push_back(static_cast<std::uint8_t>(traits_type::to_char_type(c)));
    return traits_type::not_eof(c);
}

} // namespace simctl
