#pragma once

#include "platform/afx/object.h"
#include "server/link/core/bytestream.h"
#include "server/link/core/callbacks.h"
#include "server/model/values/exchangeslot.h"

#include <cstdint>

class Connection;

// A one-byte command with optional parameters whose reply carries a result byte. One request at a
// time: Execute while busy is ignored and its caller never hears of it. The caller is not owned and
// is called on the user-interface thread from the connection's reply handling, last (it may delete
// the action's owner). Destroying a busy action withdraws its exchange from the connection.
class ControlAction : public afx::CObject {
public:
    ControlAction();
    ControlAction(const ControlAction&) = delete;
    ControlAction& operator=(const ControlAction&) = delete;

    // Queues the request on `connection`. A request longer than the control accepts throws
    // NetException 37015 and leaves the action idle.
    void Execute(Connection* connection, FunctionReturnBase* caller, bool priority);

    bool IsBusy() const { return m_exchange.IsBusy(); }

protected:
    // Request bytes after the code; the base appends nothing.
    virtual void AppendParameters(ByteStream& request);
    virtual std::uint8_t GetRequestCode() const = 0;

private:
    void OnReply();

    NotifyEvent<ControlAction> m_completion;
    FunctionReturnBase* m_caller = nullptr;
    ExchangeSlot m_exchange;
};
