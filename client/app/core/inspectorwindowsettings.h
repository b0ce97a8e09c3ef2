#pragma once

// The Inspector window's placement as its file holds it; -1 in all five when the file has none.

#include <cstdint>

namespace client {

struct TInspectorWindowSettings {
    std::int32_t Top = -1;
    std::int32_t Width = -1;
    std::int32_t Left = -1;
    std::int32_t Height = -1;
    // 0 normal, 1 maximized, 2 minimized.
    std::int32_t State = -1;

    bool operator==(const TInspectorWindowSettings&) const = default;
};

} // namespace client
