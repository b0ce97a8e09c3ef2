#pragma once

#include <cstdint>

#include "server/link/core/callbacks.h"
#include "server/link/core/exchange.h"
#include "server/model/values/exchangeslot.h"
#include "server/model/values/value.h"
#include "server/model/values/valuewire.h"

class Connection;
class ValueTable;
class ValueTableMgr;

// A control variable that can be read: once (StartRead), or kept coming for one subscriber
// (Subscribe) through one of the control's value tables or, when no table can be had, by reading it
// back to back. The subscriber (not owned) is called synchronously from exchange completions and may
// call back into the value (unsubscribe inside a delivery, for instance); it must not delete the
// value from inside a call. StartRead and Subscribe throw the connection's NetException when the
// request cannot be queued; nothing is left busy then. User-interface thread only.
template <class T>
class ReadableValue : public Value {
public:
    using Subscriber = ReadFnReturnBase<T>;

    enum TableState : std::uint32_t {
        NotKept = 0,
        DirectReads = 1,
        InTable = 2,
        BeingAdded = 3,
        BeingRemoved = 4,
    };

    ReadableValue(Connection* connection, const QBString& name, const QBHandle& handle, std::uint8_t access);
    // Loading constructor: the fields of Value, then the connection and the table manager.
    explicit ReadableValue(afx::CArchive& ar);
    // Withdraws an outstanding read; leaves its table's slot without a request.
    ~ReadableValue() override;
    ReadableValue(const ReadableValue&) = delete;
    ReadableValue& operator=(const ReadableValue&) = delete;

    void Store(afx::CArchive& ar) const override;
    std::uint8_t GetTypeCode() const override { return ValueWire<T>::kCode; }
    bool HasValue() const override;
    void OnTableReply(ByteStream& reply) override;
    void OnTableFailed() override;
    void SetTableMgr(ValueTableMgr* mgr) override { m_tableMgr = mgr; }
    void OnTableDropped(bool fallBack) override;
    void OnTableDeleted(ValueTable* table) override;

    void StartRead(Subscriber* subscriber, bool priority);
    void Subscribe(Subscriber* subscriber);
    void Unsubscribe();

    Connection* GetConnection() const override { return m_connection; }
    bool IsReadBusy() const { return m_readExchange.IsBusy(); }
    TableState GetTableState() const { return m_tableState; }
    ValueTableMgr* GetTableMgr() const override { return m_tableMgr; }
    ValueTable* GetTable() const { return m_table; }

protected:
    Connection* m_connection = nullptr;

private:
    void OnReadReply();
    void OnAddDone(std::uint32_t status, std::uint8_t result);
    void OnRemoveDone(std::uint32_t status, std::uint8_t result);
    void ApplyPendingWish();
    // Direct reads and the first read; a read that cannot be queued leaves the value idle and tells
    // the subscriber (status 0). For completion handlers, which must not throw.
    void FallBackToDirectReads();
    void Tell(std::uint32_t status, std::uint8_t result, T& value);
    // In the table, or on the way in or out of it.
    bool HoldsTableSlot() const
    {
        return m_tableState == InTable || m_tableState == BeingAdded || m_tableState == BeingRemoved;
    }

    Subscriber* m_subscriber = nullptr;
    ExchangeSlot m_readExchange;
    NotifyEvent<ReadableValue> m_readDone;
    TableState m_tableState = NotKept;
    // What the subscriber asked for while an add or remove was under way, done when it ends.
    enum class Wish { None, Subscribe, Unsubscribe };
    Wish m_pendingWish = Wish::None;
    Subscriber* m_pendingSubscriber = nullptr;
    FunctionReturn<ReadableValue> m_addDone;
    FunctionReturn<ReadableValue> m_removeDone;
    ValueTableMgr* m_tableMgr = nullptr;
    ValueTable* m_table = nullptr;
};
