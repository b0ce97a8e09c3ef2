#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

#include "platform/afx/object.h"
#include "server/link/core/callbacks.h"
#include "server/link/core/exchange.h"
#include "server/model/values/exchangeslot.h"

class Connection;
class Value;
class ValueTable;
class ValueTableMgr;

// One add or remove asked of a table, waiting for its turn.
class ModificationRequest : public afx::CObject {
public:
    enum Kind : uint32_t { Add = 0, Remove = 1 };
    ModificationRequest(Kind kind, Value* value, FunctionReturnBase* caller) : kind(kind), value(value), caller(caller)
    {
    }

    Kind kind;
    Value* value;               // not owned; only a key once the value is gone
    FunctionReturnBase* caller; // not owned; null once the value is gone
};

// An add or remove request on the line, owned by its table from the moment it is built until its
// reply has been handled (or with the table).
class TableOperation : public afx::CObject {
public:
    // Builds the request [code][table handle][value handle] for the table's connection.
    TableOperation(ValueTable* table, std::unique_ptr<ModificationRequest> request, std::uint8_t code);
    TableOperation(const TableOperation&) = delete;
    TableOperation& operator=(const TableOperation&) = delete;

    ModificationRequest& Request() { return *m_request; }
    Exchange& GetExchange() { return *m_exchange.Get(); }
    std::uint8_t GetTypeCode() const { return m_typeCode; }

private:
    void OnReply();

    std::unique_ptr<ModificationRequest> m_request;
    ValueTable* m_table;
    std::uint8_t m_typeCode;
    NotifyEvent<TableOperation> m_event;
    ExchangeSlot m_exchange; // withdrawn when the operation goes with its table

    friend class ValueTable;
};

class AddOperation : public TableOperation {
public:
    AddOperation(ValueTable* table, std::unique_ptr<ModificationRequest> request);
};

class RemoveOperation : public TableOperation {
public:
    RemoveOperation(ValueTable* table, std::unique_ptr<ModificationRequest> request);
};

// A list of a control's values kept on the control's side and read with one get-table request per
// poll. Its manager (or a test) creates, fills, empties and destroys it; the main frame ticks it.
// Callers are told through their FunctionReturnBase; a creator or destroyer is always called last
// and may delete the table from inside that call. User-interface thread only.
class ValueTable : public afx::CObject {
public:
    enum State : uint32_t {
        New = 0,
        Idle = 1,
        Creating = 2,
        Modifying = 3,
        Polling = 4,
        Destroying = 5,
        Failed = 6,
    };

    // mgr, when given, hears when the table fails (not owned).
    explicit ValueTable(Connection* connection, ValueTableMgr* mgr = nullptr);
    // Its exchanges and operations in flight are withdrawn with their slots.
    ~ValueTable() override;
    ValueTable(const ValueTable&) = delete;
    ValueTable& operator=(const ValueTable&) = delete;

    // New tables only. A request the connection refuses (37015) throws and leaves the table new.
    void Create(uint16_t capacity, FunctionReturnBase* caller);
    void Destroy(FunctionReturnBase* caller);
    // Accepted while Idle, Creating, Modifying or Polling: the caller is answered exactly once.
    // Returns false (and never answers) while New, Destroying or Failed.
    bool Add(Value* value, FunctionReturnBase* caller);
    bool Remove(Value* value, FunctionReturnBase* caller);
    void Tick(uint16_t elapsedMs);

    // A value that is being destroyed leaves without a request: its slot stays (the control still
    // sends its part) but nothing is delivered to it, and its requests are dropped.
    void Forget(Value* value);

    State GetState() const { return m_state; }
    Connection* GetConnection() const { return m_connection; }
    uint16_t GetCapacity() const { return m_capacity; }
    uint32_t GetHandle() const { return m_handle; }
    // Values (and forgotten slots) in table order.
    size_t GetCount() const { return m_values.size(); }
    bool Contains(const Value* value) const;
    uint32_t GetElapsed() const { return m_elapsed; }
    // Nothing queued, nothing in flight, no destroy waiting.
    bool IsQuiet() const;

private:
    friend class TableOperation;

    struct Slot {
        Value* value; // only a key once the value is gone
        uint8_t typeCode;
        bool live;
    };
    Slot* FindSlot(const Value* value);
    bool TakesRequests() const
    {
        return m_state == Idle || m_state == Creating || m_state == Modifying || m_state == Polling;
    }

    void OnReply();
    void OnCreateReply(bool replied);
    void OnPollReply(bool replied);
    void OnDestroyReply(bool replied);
    void ProcessQueue();
    void Continue();
    void PollCheck();
    void StartPoll();
    void SendDestroy(FunctionReturnBase* caller);
    void Fail(bool fallBack);
    bool m_fallBack = false; // what values of a failed table do
    void FailQueued(uint32_t status, uint8_t result);
    void DropValues(bool fallBack);
    void DeleteExchanges();
    void PostConnectionFailed();
    std::unique_ptr<TableOperation> TakeOperation(TableOperation* op);
    void OnOperationReply(TableOperation* op);
    void AddDone(TableOperation& op, bool replied, ByteStream* reply);
    void RemoveDone(TableOperation& op, bool replied, ByteStream* reply);

    std::vector<Slot> m_values;
    uint16_t m_capacity = 0;
    uint32_t m_handle = 0;
    Connection* m_connection;
    ValueTableMgr* m_mgr;
    State m_state = New;
    bool m_destroyPending = false; // asked while busy: sent once the table is between requests
    FunctionReturnBase* m_pendingDestroyCaller = nullptr;
    std::deque<std::unique_ptr<ModificationRequest>> m_queue;
    std::vector<std::unique_ptr<TableOperation>> m_operations; // in flight
    FunctionReturnBase* m_caller = nullptr;
    ExchangeSlot m_request; // the create or destroy request
    ExchangeSlot m_poll;    // made once the table exists, submitted for every poll
    uint32_t m_elapsed = 0;
    NotifyEvent<ValueTable> m_event;
};
