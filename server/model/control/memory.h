#pragma once

#include "platform/afx/object.h"
#include "server/link/core/callbacks.h"
#include "server/model/types/datatypes.h"
#include "server/model/values/exchangeslot.h"

#include <cstdint>
#include <span>

class Connection;

// One memory area of a control, written block by block over the control's connection (not owned).
// One write at a time: a write while another is outstanding is answered at once with status 0,
// result 0. The caller is called from the connection's reply handling on the user-interface thread,
// last. A block the control cannot take in one message throws NetException 37015 and leaves the
// memory free; blocks are never split.
class Memory : public afx::CObject {
public:
    explicit Memory(Connection* connection = nullptr);
    Memory(const Memory&) = delete;
    Memory& operator=(const Memory&) = delete;

    void Write(const QBAddress& address, std::span<const std::uint8_t> bytes, FunctionReturnBase* caller, bool priority)
    {
        Write(address.m_value, bytes, caller, priority);
    }
    void Write(std::uint32_t address, std::span<const std::uint8_t> bytes, FunctionReturnBase* caller, bool priority);

    // Stored as the connection (an object reference), nothing else.
    void Serialize(afx::CArchive& ar) override;

    bool IsBusy() const { return m_exchange.IsBusy(); }
    Connection* GetConnection() const { return m_connection; }
    void SetConnection(Connection* connection) { m_connection = connection; }

    virtual std::uint8_t GetReadCode() const = 0;
    virtual std::uint8_t GetWriteCode() const = 0;

private:
    void OnReply();

    Connection* m_connection;
    FunctionReturnBase* m_caller = nullptr;
    ExchangeSlot m_exchange;
    NotifyEvent<Memory> m_completion;
};
