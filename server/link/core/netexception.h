#pragma once

#include <cstdint>
#include <exception>

// Failure of the link layer: a message id of the server's string table. Thrown by value and caught
// where the request was started, which shows the message for the id.
class NetException : public std::exception {
public:
    explicit NetException(std::uint32_t messageId) noexcept : m_id(messageId) {}

    std::uint32_t GetMessageId() const noexcept { return m_id; }
    const char* what() const noexcept override;

private:
    std::uint32_t m_id;
};

[[noreturn]] void ThrowNetException(std::uint32_t messageId);

// Message ids raised by the link core and the connection.
namespace NetMsg {
inline constexpr std::uint32_t InvalidReplySyntax = 37014; // "Invalid reply message syntax."
inline constexpr std::uint32_t MessageTooLong = 37015;     // "Message size exceeds receiver's capacity."
} // namespace NetMsg
