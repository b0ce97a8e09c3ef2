#pragma once

#include <memory>

#include "server/link/core/exchange.h"

class Connection;

// Owns at most one exchange and remembers the connection it goes to. Emptying the slot (Reset, the
// destructor, or a new Make) withdraws the exchange from that connection before freeing it, so the
// connection never completes an exchange that is gone; withdrawing one the connection is done with
// (inside its done event) is harmless. "Busy" is "the slot holds one". The connection is not owned
// and must outlive a held exchange. User-interface thread only.
class ExchangeSlot {
public:
    ExchangeSlot() = default;
    ~ExchangeSlot() { Reset(); }
    ExchangeSlot(const ExchangeSlot&) = delete;
    ExchangeSlot& operator=(const ExchangeSlot&) = delete;

    // Empties the slot, then holds a new exchange for the connection without submitting it.
    Exchange& Make(Connection* connection, const ByteStream& request, Event* done);
    // Submits the held exchange (again, for a request that repeats). The connection's NetException
    // passes and the exchange stays held.
    void Submit(bool priority);
    // Make and Submit. A request the connection refuses before queueing it empties the slot and its
    // NetException passes; the done event may already have run inside Submit.
    void Start(Connection* connection, const ByteStream& request, Event* done, bool priority);
    void Reset();

    bool IsBusy() const { return m_exchange != nullptr; }
    Exchange* Get() const { return m_exchange.get(); }
    Exchange* operator->() const { return m_exchange.get(); }
    Connection* GetConnection() const { return m_connection; }

private:
    std::unique_ptr<Exchange> m_exchange;
    Connection* m_connection = nullptr;
};
