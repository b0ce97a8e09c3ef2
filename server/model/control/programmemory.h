#pragma once

#include "server/model/control/memory.h"

// The control's program memory, written while the control is in programming mode. It is only ever
// written: its read code is never sent.
class ProgramMemory : public Memory {
public:
    explicit ProgramMemory(Connection* connection = nullptr) : Memory(connection) {}

    std::uint8_t GetReadCode() const override { return 0x46; }
    std::uint8_t GetWriteCode() const override { return 0x47; }
};
