/*
 * Raises link failures by number; what() is a fixed text, so handlers need GetMessageId.
 */
#include "server/link/core/netexception.h"

const char* NetException::what() const noexcept { return "link failure (see message id)"; }

void ThrowNetException(std::uint32_t messageId) { throw NetException(messageId); }
