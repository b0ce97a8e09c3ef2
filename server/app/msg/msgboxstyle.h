#pragma once

#include "platform/afx/msgboxstyle.h"

#include <cstdint>

// The style bits and button identifiers (platform/afx/msgboxstyle.h), and the server's help-id rule
// for boxes shown by string id.

// Help id that a caller or the message table gives as "default": 0x30000 + the message id.
inline constexpr std::uint32_t kHelpDefault = 0xFFFFFFFFu;
inline constexpr std::uint32_t kHelpBase = 0x30000u;

// The help-id rule applied wherever a box is shown by string id.
constexpr std::uint32_t ResolveHelpId(std::uint32_t helpId, std::uint32_t textId)
{
    return helpId == kHelpDefault ? kHelpBase + textId : helpId;
}
