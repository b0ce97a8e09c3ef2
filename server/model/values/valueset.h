#pragma once

#include <cstdint>
#include <vector>

#include "platform/afx/object.h"
#include "server/link/core/callbacks.h"
#include "server/link/core/exchange.h"
#include "server/model/types/datatypes.h"
#include "server/model/values/exchangeslot.h"
#include "server/model/values/property.h"

class ByteStream;
class Connection;
class Value;
class ValueTableMgr;

// A control's values, one per symbol-table entry, in table order. Reads the symbol table over the
// control's connection in as many pages as the control's message size needs, and stores the values
// in the network definition file. Owns its values. User-interface thread only; the caller of a
// read is told its end exactly once.
class ValueSet : public afx::CObject {
    AFX_DECLARE_SERIAL(ValueSet)

public:
    // "get symbol table size": a word; 0xFFFF on every failure.
    class SymbolTableSize : public ReadableProperty<QBUnsignedShort> {
    protected:
        std::uint8_t GetReadCode() const override { return 0x21; }
    };

    static constexpr std::uint32_t kTimeOutRaise = 10000;

    explicit ValueSet(Connection* connection = nullptr);
    // Deletes the values, then withdraws an outstanding request.
    ~ValueSet() override;
    ValueSet(const ValueSet&) = delete;
    ValueSet& operator=(const ValueSet&) = delete;

    // Stores the connection and table manager references, the count and the values; loading
    // rejects a missing or repeated value, and one on another connection or table manager.
    void Serialize(afx::CArchive& ar) override;

    // Replaces the values by those the control's symbol table describes. The caller hears status 1
    // with the control's result (0: read completely), 2 (no reply), or 0 (not started, or a
    // malformed reply; values made before stay). Deletes the present values once the size is known:
    // start it only while nothing else refers to them.
    void ReadSymbolTable(FunctionReturnBase* caller);
    // A new value for one record, its limits taken from the stream; null for an unknown type code.
    Value* CreateValue(const QBString& name, const QBHandle& handle, std::uint8_t access, std::uint8_t typeCode,
                       ByteStream& stream);
    void DeleteValues();
    // Appends a value made elsewhere (CreateValue); the set owns it from now on.
    void Adopt(Value* value) { m_values.push_back(value); }

    // Links the control's table manager (not owned): values made from now on, and those present,
    // are read through value tables when subscribed.
    void SetTableMgr(ValueTableMgr* mgr);
    ValueTableMgr* GetTableMgr() const { return m_tableMgr; }
    Connection* GetConnection() const { return m_connection; }
    void SetConnection(Connection* connection) { m_connection = connection; }
    // A read is under way while one of its requests is.
    bool IsBusy() const { return m_size.IsBusy() || m_tableExchange.IsBusy(); }
    std::uint16_t GetTotal() const { return m_total; }
    std::size_t GetCount() const { return m_values.size(); }
    Value* GetAt(std::size_t i) const { return m_values[i]; }
    // The first value with this name, or null.
    Value* Find(const std::string& name) const;

private:
    friend class ValueSetIter;
    void OnSymbolTableSize(std::uint32_t status, std::uint8_t result, QBUnsignedShort& size);
    void RequestSymbolTable(std::uint16_t first, std::uint16_t total);
    void OnSymbolTableReply();
    void End(std::uint32_t status, std::uint8_t result);

    std::vector<Value*> m_values;
    Connection* m_connection;
    ValueTableMgr* m_tableMgr = nullptr;
    ExchangeSlot m_tableExchange;
    NotifyEvent<ValueSet> m_tableDone;
    FunctionReturnBase* m_caller = nullptr;
    SymbolTableSize m_size;
    ReadFnReturn<ValueSet, QBUnsignedShort> m_sizeDone;
    std::uint16_t m_total = 0;
    std::uint32_t m_savedTimeOut = 0;
    bool m_timeOutRaised = false;
    std::uint16_t m_count = 0;
};

// Walks a value set: Current() is null past the last value.
class ValueSetIter {
public:
    explicit ValueSetIter(const ValueSet& set);
    Value* Current() const { return m_current; }
    void Next();

private:
    const ValueSet& m_set;
    Value* m_current;
    std::size_t m_next;
};
