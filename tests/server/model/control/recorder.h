#pragma once

#include "server/link/core/callbacks.h"

#include <cstdint>
#include <utility>
#include <vector>

// Collects every (status, result) a callback receives.
class ResultRecorder : public FunctionReturnBase {
public:
    void Invoke(std::uint32_t status, std::uint8_t result) override { calls.emplace_back(status, result); }
    std::vector<std::pair<std::uint32_t, std::uint8_t>> calls;
};

using Call = std::pair<std::uint32_t, std::uint8_t>;
