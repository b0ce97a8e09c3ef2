#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/afx/object.h"
#include "server/link/core/callbacks.h"

class Connection;
class ValueTable;
class ValueTableMgr;

// One table destruction in flight, owned by its manager, which lets it and its table go when it ends.
class DestroyOperation : public afx::CObject {
public:
    DestroyOperation(ValueTableMgr* mgr, std::unique_ptr<ValueTable> table);
    ~DestroyOperation() override;

    ValueTable* GetTable() const { return m_table.get(); }
    FunctionReturn<DestroyOperation> done;

private:
    void OnDone(std::uint32_t status, std::uint8_t result);

    ValueTableMgr* m_mgr;
    std::unique_ptr<ValueTable> m_table;
};

// Hands a control's values tables with room for one more value: creates a table when the current
// one is full, destroys a table once it is empty and quiet, and enters created tables in the main
// frame's poll list (ValueTableHost). Owns its tables. Stored as its connection and the capacity.
// User-interface thread only.
class ValueTableMgr : public afx::CObject {
    AFX_DECLARE_SERIAL(ValueTableMgr)

public:
    static constexpr std::uint16_t kDefaultCapacity = 10;

    explicit ValueTableMgr(Connection* connection = nullptr);
    // Takes every table off the poll list and deletes the tables, the one being created and the
    // destroys in flight (their exchanges are withdrawn from the connection).
    ~ValueTableMgr() override;
    ValueTableMgr(const ValueTableMgr&) = delete;
    ValueTableMgr& operator=(const ValueTableMgr&) = delete;

    void Serialize(afx::CArchive& ar) override;

    // The current table when it has room, else the table being created (starting its creation when
    // none is under way). Null when no table can be had (the create request was refused, or the
    // table being created has already failed): the caller reads directly.
    ValueTable* GetTable();
    // A value left the table: an empty, quiet table is destroyed.
    void OnValueRemoved(ValueTable* table);
    // A table failed: it is no longer handed out nor polled; it is kept until the manager goes.
    void OnTableFailed(ValueTable* table);

    Connection* GetConnection() const { return m_connection; }
    std::uint16_t GetCapacity() const { return m_capacity; }
    void SetCapacity(std::uint16_t capacity) { m_capacity = capacity; }
    ValueTable* GetCurrentTable() const { return m_current; }
    std::size_t GetTableCount() const { return m_tables.size(); }
    ValueTable* GetTableAt(std::size_t i) const { return m_tables[i].get(); }
    bool IsCreating() const { return m_newTable != nullptr; }
    std::size_t GetDestroyCount() const { return m_destroyOps.size(); }

private:
    friend class DestroyOperation;
    void OnCreateDone(std::uint32_t status, std::uint8_t result);
    void OnDestroyDone(DestroyOperation* op);

    Connection* m_connection;
    std::vector<std::unique_ptr<ValueTable>> m_tables;
    std::uint16_t m_capacity = kDefaultCapacity;
    ValueTable* m_current = nullptr;
    std::vector<std::unique_ptr<DestroyOperation>> m_destroyOps;
    std::unique_ptr<ValueTable> m_newTable;
    FunctionReturn<ValueTableMgr> m_createDone;
};
