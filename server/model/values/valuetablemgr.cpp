#include "server/model/values/valuetablemgr.h"

#include <algorithm>

#include "platform/afx/archive.h"
#include "server/link/core/netexception.h"
#include "server/link/net/connection.h"
#include "server/model/values/valuetable.h"
#include "server/model/values/valuetablehost.h"

AFX_IMPLEMENT_SERIAL(ValueTableMgr, afx::CObject, 1)

DestroyOperation::DestroyOperation(ValueTableMgr* mgr, ValueTable* table)
    : done(this, &DestroyOperation::OnDone), m_mgr(mgr), m_table(table)
{
}

DestroyOperation::~DestroyOperation() { delete m_table; }

void DestroyOperation::OnDone(std::uint32_t, std::uint8_t)
{
    m_mgr->OnDestroyDone(this); // deletes this
}

ValueTableMgr::ValueTableMgr(Connection* connection)
    : m_connection(connection), m_createDone(this, &ValueTableMgr::OnCreateDone)
{
}

ValueTableMgr::~ValueTableMgr()
{
    ValueTableHost* host = GetValueTableHost();
    for (auto& table : m_tables)
        if (host)
            host->RemoveFromPollList(table.get());
    m_tables.clear();
    delete m_newTable;
    for (DestroyOperation* op : m_destroyOps)
        delete op;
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
    if (!m_tables.empty() && m_current && m_current->GetCount() < m_capacity)
        return m_current;
    if (!m_creating) {
        auto table = std::make_unique<ValueTable>(m_connection, this);
        try {
            table->Create(m_capacity, &m_createDone);
        } catch (const NetException&) {
            return nullptr;
        }
        m_newTable = table.release();
        m_creating = true;
    }
    if (m_newTable->GetState() == ValueTable::Failed)
        return nullptr;
    return m_newTable;
}

void ValueTableMgr::OnCreateDone(std::uint32_t status, std::uint8_t result)
{
    ValueTable* table = m_newTable;
    m_newTable = nullptr;
    m_creating = false;
    if (status == ReturnStatus::Replied && result == 0) {
        m_current = table;
        m_tables.emplace_back(table);
        if (ValueTableHost* host = GetValueTableHost())
            host->AddToPollList(table);
    } else {
        delete table; // the table calls its creator last
    }
}

void ValueTableMgr::OnValueRemoved(ValueTable* table)
{
    if (table->GetCount() != 0 || !table->IsQuiet() || table->GetState() == ValueTable::Failed)
        return;
    auto it = std::find_if(m_tables.begin(), m_tables.end(),
                           [table](const auto& t) { return t.get() == table; });
    if (it == m_tables.end())
        return;
    it->release();
    m_tables.erase(it);
    if (m_current == table)
        m_current = nullptr;
    if (ValueTableHost* host = GetValueTableHost())
        host->RemoveFromPollList(table);
    auto* op = new DestroyOperation(this, table);
    m_destroyOps.push_back(op);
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
    m_destroyOps.erase(std::remove(m_destroyOps.begin(), m_destroyOps.end(), op), m_destroyOps.end());
    delete op;
}
