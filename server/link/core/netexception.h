#pragma once

#include "server/link/core/messageids.h"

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
