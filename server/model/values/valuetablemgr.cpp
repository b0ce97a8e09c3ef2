/*
 * Moves each table through up to three owners: m_newTable while it is being created, m_tables once
 * it exists, and a DestroyOperation while it is being destroyed. GetTable starts a creation,
 * OnCreateDone promotes the table, OnValueRemoved passes it on and OnDestroyDone frees it.
 * m_current is a bare pointer into m_tables, so it is cleared when its table fails or leaves.
 */
#include "server/model/values/valuetablemgr.h"

#include <algorithm>

#include "platform/afx/archive.h"
#include "server/link/core/netexception.h"
#include "server/link/net/connection.h"
#include "server/model/values/valuetable.h"
#include "server/model/values/valuetablehost.h"

AFX_IMPLEMENT_SERIAL(ValueTableMgr, afx::CObject, 1)

DestroyOperation::DestroyOperation(ValueTableMgr* mgr, std::unique_ptr<ValueTable> table)
    : done(this, &DestroyOperation::OnDone), m_mgr(mgr), m_table(std::move(table))
{
}

DestroyOperation::~DestroyOperation() = default;

void DestroyOperation::OnDone(std::uint32_t, std::uint8_t)
{
    m_mgr->OnDestroyDone(this); // the last use of this: the manager lets it go
}

ValueTableMgr::ValueTableMgr(Connection* connection)
    : m_connection(connection), m_createDone(this, &ValueTableMgr::OnCreateDone)
{
}

ValueTableMgr::~ValueTableMgr()
{
    // The poll list holds bare pointers, so the tables must leave it before they are deleted
    // below.
    ValueTableHost* host = GetValueTableHost();
    for (auto& table : m_tables)
        if (host)
            host->RemoveFromPollList(table.get());
    m_tables.clear();
    m_newTable.reset();
    m_destroyOps.clear();
}

void ValueTableMgr::Serialize(afx::CArchive& ar)
{
    if (ar.IsStoring()) {
        ar << static_cast<const afx::CObject*>(m_connection);
        ar << m_capacity;
    } else {
        ar >> m_connection;
        ar >> m_capacity;
    }
}

ValueTable* ValueTableMgr::GetTable()
{
    // With a capacity of 10, a current table holding 9 values is handed out; at 10 the search
    // moves on to the table being created.
    if (!m_tables.empty() && m_current && m_current->GetCount() < m_capacity)
        return m_current;
    if (!m_newTable) {
        auto table = std::make_unique<ValueTable>(m_connection, this);
        try {
            table->Create(m_capacity, &m_createDone);
        } catch (const NetException&) {
            return nullptr;
        }
        // Stored only after Create returns, so a refused request deletes the table here and the
        // next call starts afresh.
        m_newTable = std::move(table);
    }
    if (m_newTable->GetState() == ValueTable::Failed)
        return nullptr;
    return m_newTable.get();
}

void ValueTableMgr::OnCreateDone(std::uint32_t status, std::uint8_t result)
{
    // A table that failed goes with this call: it calls its creator last.
    std::unique_ptr<ValueTable> table = std::move(m_newTable);
    // On success the former current table stays in m_tables, still polled; on failure the local
    // pointer deletes the new one.
    if (status == ReturnStatus::Replied && result == 0) {
        m_current = table.get();
        m_tables.push_back(std::move(table));
        if (ValueTableHost* host = GetValueTableHost())
            host->AddToPollList(m_current);
    }
}

void ValueTableMgr::OnValueRemoved(ValueTable* table)
{
    if (table->GetCount() != 0 || !table->IsQuiet() || table->GetState() == ValueTable::Failed)
        return;
    auto it = std::find_if(m_tables.begin(), m_tables.end(), [table](const auto& t) { return t.get() == table; });
    if (it == m_tables.end())
        return;
    // Ownership moves into the operation before Destroy is called, because the answer may come
    // inside that call and OnDestroyDone must find the operation listed.
    std::unique_ptr<ValueTable> owned = std::move(*it);
    m_tables.erase(it);
    if (m_current == table)
        m_current = nullptr;
    if (ValueTableHost* host = GetValueTableHost())
        host->RemoveFromPollList(table);
    m_destroyOps.push_back(std::make_unique<DestroyOperation>(this, std::move(owned)));
    DestroyOperation* op = m_destroyOps.back().get();
    table->Destroy(&op->done); // last: a refused destroy ends the operation at once
}

void ValueTableMgr::OnTableFailed(ValueTable* table)
{
    if (m_current == table)
        m_current = nullptr;
    if (ValueTableHost* host = GetValueTableHost())
        host->RemoveFromPollList(table);
}

void ValueTableMgr::OnDestroyDone(DestroyOperation* op)
{
    // Matched by address only, so an operation no longer listed is ignored without being touched.
    auto it = std::find_if(m_destroyOps.begin(), m_destroyOps.end(), [op](const auto& p) { return p.get() == op; });
    if (it == m_destroyOps.end())
        return;
    std::unique_ptr<DestroyOperation> done = std::move(*it); // goes, with its table, on return
    m_destroyOps.erase(it);
}
