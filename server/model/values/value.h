#pragma once

#include <cstdint>

#include "server/model/types/dynamic.h"
#include "server/model/types/datatypes.h"

class ByteStream;
class Connection;
class ValueTable;
class ValueTableMgr;

namespace afx {
class CArchive;
}

// One variable of a control's symbol table: a proxy that reads, subscribes and writes the variable
// over the control's connection and keeps no copy of its value. Created and owned by the control's
// ValueSet; user-interface thread only. The typed behaviour lives in ReadableValue<T> and
// ModifiableValue<T>.
class Value : public Dynamic::CBase {
public:
    Value(const QBString& name, const QBHandle& handle, uint8_t access);
    // Loading constructor: reads the name, the handle and the access byte.
    explicit Value(afx::CArchive& ar);
    ~Value() override;

    void Store(afx::CArchive& ar) const override;

    virtual uint8_t GetTypeCode() const = 0;
    // Whether the value is being kept up to date for a subscriber (direct reads, in a table, or
    // being added to one).
    virtual bool HasValue() const = 0;
    // Takes this value's part of a get-table reply; throws NetException 37014 when it is short.
    virtual void OnTableReply(ByteStream& reply) = 0;
    // The table's poll failed: the subscriber hears status 2.
    virtual void OnTableFailed() = 0;
    virtual void SetTableMgr(ValueTableMgr* mgr) = 0;
    virtual Connection* GetConnection() const = 0;
    virtual ValueTableMgr* GetTableMgr() const = 0;
    // The table this value sits in has failed and let it go. With fallBack the value carries on with
    // direct reads; otherwise (the control is being disabled) its subscriber hears status 2 and the
    // value goes idle. Only a value that is in the table (`InTable`) acts on it.
    virtual void OnTableDropped(bool fallBack) = 0;
    // The table is being deleted (with its manager): a value that is in it, entering or leaving it
    // forgets it and goes idle without a word.
    virtual void OnTableDeleted(ValueTable* table) = 0;

    const QBString& GetName() const { return m_name; }
    const QBHandle& GetHandle() const { return m_handle; }
    uint32_t GetHandleValue() const;
    uint8_t GetAccess() const { return m_access; }

protected:
    QBString m_name;
    QBHandle m_handle;
    uint8_t m_access = 1;
};
