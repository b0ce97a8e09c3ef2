/*
 * Builds the value objects that a control's symbol table describes, and stores them to and loads
 * them from an archive. A read runs through callbacks: ReadSymbolTable asks for the size,
 * OnSymbolTableSize drops the old values and asks for the first page, and OnSymbolTableReply turns
 * records into values and asks for further pages until m_count reaches m_total. Success and
 * failure meet in End, which tells the caller. One read runs at a time, as m_caller, m_total and
 * m_count are shared by its steps.
 */
#include "server/model/values/valueset.h"

#include <algorithm>
#include <memory>

#include "platform/afx/archive.h"
#include "server/link/core/netexception.h"
#include "server/link/net/connection.h"
#include "server/model/values/modifiablevalue.h"
#include "server/model/values/valuetablemgr.h"
#include "server/model/values/linkuse.h"
#include "server/model/values/wireskip.h"

AFX_IMPLEMENT_SERIAL(ValueSet, afx::CObject, 3)

namespace {

constexpr std::uint8_t kGetSymbolTable = 0x22;

template <class T>
Value* MakeValue(Connection* connection, const QBString& name, const QBHandle& handle, std::uint8_t access,
                 ByteStream& stream)
{
    // Access 1 is read-only, and such a record ends without limits. Any other access gives a
    // writable value whose limits follow in the stream; a boolean has none there and gets 0 to 1.
    if (access == 1)
        return new ReadableValue<T>(connection, name, handle, 1);
    T minimum = ValueWire<T>::Initial();
    T maximum = ValueWire<T>::Initial();
    if constexpr (std::is_same_v<T, QBBoolean>) {
        ValueWire<T>::Set(minimum, 0);
        ValueWire<T>::Set(maximum, 1);
    } else {
        // Minimum first on the wire, whereas the archive has the maximum first. Both are taken
        // before the value is created, so a short record throws with nothing to free.
        ValueWire<T>::Take(stream, minimum);
        ValueWire<T>::Take(stream, maximum);
    }
    return new ModifiableValue<T>(connection, name, handle, access, minimum, maximum);
}

} // namespace

ValueSet::ValueSet(Connection* connection)
    : m_connection(connection), m_tableDone(this, &ValueSet::OnSymbolTableReply),
      m_sizeDone(this, &ValueSet::OnSymbolTableSize)
{
}

ValueSet::~ValueSet() { DeleteValues(); }

void ValueSet::DeleteValues()
{
    std::vector<Value*> values;
    // The list is emptied first, so that code reached from a value's destructor finds no pointer
    // to a deleted value in the set.
    values.swap(m_values);
    for (Value* value : values)
        delete value;
}

void ValueSet::SetTableMgr(ValueTableMgr* mgr)
{
    m_tableMgr = mgr;
    for (Value* value : m_values)
        value->SetTableMgr(mgr);
}

Value* ValueSet::Find(const std::string& name) const
{
    for (Value* value : m_values)
        if (ValueWire<QBString>::Get(value->GetName()) == name)
            return value;
    return nullptr;
}

void ValueSet::ReadSymbolTable(FunctionReturnBase* caller)
{
    // A refused call leaves m_caller alone: the read under way still answers to the caller that
    // started it.
    if (!m_connection || IsBusy()) {
        if (caller)
            caller->Invoke(ReturnStatus::NotDone, 0);
        return;
    }
    m_caller = caller;
    try {
        m_size.Read(m_connection, &m_sizeDone, false);
    } catch (const NetException&) {
        End(ReturnStatus::NotDone, 0);
    }
}

void ValueSet::OnSymbolTableSize(std::uint32_t status, std::uint8_t result, QBUnsignedShort& size)
{
    if (status != ReturnStatus::Replied || result != 0) {
        End(status, result);
        return;
    }
    m_total = ValueWire<QBUnsignedShort>::Get(size);
    m_savedTimeOut = GetConnectionTimeOut(m_connection);
    // Raised for the page requests and put back by End: a time-out of 5000 becomes 15000 for the
    // rest of the read. The old values go after the size has arrived, so a failed size request
    // leaves them in place.
    SetConnectionTimeOut(m_connection, m_savedTimeOut + kTimeOutRaise);
    m_timeOutRaised = true;
    DeleteValues();
    m_count = 0;
    try {
        RequestSymbolTable(0, m_total);
    } catch (const NetException&) {
        End(ReturnStatus::NotDone, 0);
    }
}

void ValueSet::RequestSymbolTable(std::uint16_t first, std::uint16_t total)
{
    ByteStream request(kGetSymbolTable);
    request.AppendWord(first);
    request.AppendWord(total);
    m_tableExchange.Start(m_connection, request, &m_tableDone, false);
}

void ValueSet::OnSymbolTableReply()
{
    Exchange* exchange = m_tableExchange.Get();
    if (exchange->GetState() != Exchange::Replied) {
        m_tableExchange.Reset();
        End(ReturnStatus::Failed, 0);
        return;
    }
    std::uint8_t result = 0;
    try {
        ByteStream& reply = *exchange->GetReply();
        result = reply.ExtractByte();
        if (result == 0) {
            // The reply names its first record, which must be the one asked for. With 100 records
            // and 40 in the first page, the next request starts at 40, and a reply starting
            // elsewhere is refused, as records would be lost or doubled.
            if (reply.ExtractWord() != m_count)
                ThrowNetException(MsgId::InvalidReplySyntax);
            const std::uint16_t before = m_count;
            while (!reply.IsEmpty()) {
                QBString name = ValueWire<QBString>::Initial();
                QBHandle handle = ValueWire<QBHandle>::Initial();
                ValueWire<QBString>::Take(reply, name);
                ValueWire<QBHandle>::Take(reply, handle);
                std::uint8_t access = reply.ExtractByte();
                std::uint8_t type = reply.ExtractByte();
                // A writable record of an unknown type has limits of unknown length: what follows
                // cannot be read.
                if (access != 1 && !IsKnownTypeCode(type))
                    ThrowNetException(MsgId::InvalidReplySyntax);
                if (Value* value = CreateValue(name, handle, access, type, reply))
                    m_values.push_back(value);
                // Counts records, not values: a read-only record of unknown type makes no value
                // but takes up an index, and the next page must start behind it.
                ++m_count;
            }
            // A page that brings nothing while records remain would be asked for again forever.
            if (m_count == before && m_count < m_total)
                ThrowNetException(MsgId::InvalidReplySyntax);
        }
        m_tableExchange.Reset();
        if (result == 0 && m_count < m_total) {
            RequestSymbolTable(m_count, m_total);
            return;
        }
    } catch (const NetException&) {
        m_tableExchange.Reset();
        End(ReturnStatus::NotDone, result);
        return;
    }
    End(ReturnStatus::Replied, result);
}

void ValueSet::End(std::uint32_t status, std::uint8_t result)
{
    // Restored before the caller is told, as the caller may start another read from within that
    // call and must find the connection as it was.
    if (m_timeOutRaised) {
        SetConnectionTimeOut(m_connection, m_savedTimeOut);
        m_timeOutRaised = false;
    }
    if (FunctionReturnBase* caller = m_caller)
        caller->Invoke(status, result);
}

Value* ValueSet::CreateValue(const QBString& name, const QBHandle& handle, std::uint8_t access, std::uint8_t typeCode,
                             ByteStream& stream)
{
    Value* value = nullptr;
    // An unsigned integer type has the code of its signed form with 0x80 added, as in 0x03 and
    // 0x83. An unknown code returns null with nothing taken from the stream, so the caller decides
    // whether it can read on.
    switch (typeCode) {
    case 0x01: value = MakeValue<QBBoolean>(m_connection, name, handle, access, stream); break;
    case 0x02: value = MakeValue<QBChar>(m_connection, name, handle, access, stream); break;
    case 0x03: value = MakeValue<QBShort>(m_connection, name, handle, access, stream); break;
    case 0x83: value = MakeValue<QBUnsignedShort>(m_connection, name, handle, access, stream); break;
    case 0x04: value = MakeValue<QBInt>(m_connection, name, handle, access, stream); break;
    case 0x84: value = MakeValue<QBUnsignedInt>(m_connection, name, handle, access, stream); break;
    case 0x10: value = MakeValue<QBHandle>(m_connection, name, handle, access, stream); break;
    case 0x11: value = MakeValue<QBAddress>(m_connection, name, handle, access, stream); break;
    case 0x20: value = MakeValue<QBFloat>(m_connection, name, handle, access, stream); break;
    case 0x21: value = MakeValue<QBDouble>(m_connection, name, handle, access, stream); break;
    case 0x30: value = MakeValue<QBFixed>(m_connection, name, handle, access, stream); break;
    case 0x31: value = MakeValue<QBLongFixed>(m_connection, name, handle, access, stream); break;
    case 0x40: value = MakeValue<QBBmTime>(m_connection, name, handle, access, stream); break;
    case 0x42: value = MakeValue<QBTimer>(m_connection, name, handle, access, stream); break;
    case 0x50: value = MakeValue<QBString>(m_connection, name, handle, access, stream); break;
    default: return nullptr;
    }
    if (m_tableMgr)
        value->SetTableMgr(m_tableMgr);
    return value;
}

void ValueSet::Serialize(afx::CArchive& ar)
{
    if (ar.IsStoring()) {
        ar << static_cast<const afx::CObject*>(m_connection);
        ar << static_cast<const afx::CObject*>(m_tableMgr);
        ar << static_cast<std::uint16_t>(m_values.size());
        for (Value* value : m_values)
            Dynamic::WriteObject(ar, value);
        return;
    }
    ar >> m_connection;
    ar >> m_tableMgr;
    // After loading, m_total is the number of stored values, which may be smaller than the size
    // the control once reported, since records of unknown type made no value.
    ar >> m_total;
    DeleteValues();
    for (std::uint16_t i = 0; i < m_total; ++i) {
        std::unique_ptr<Dynamic::CBase> object = Dynamic::ReadOwnedObject(ar);
        auto* value = dynamic_cast<Value*>(object.get());
        // Covers a null reference as well as an object of another class; the unique pointer still
        // owns the object and frees it.
        if (!value)
            throw afx::CArchiveException(afx::CArchiveException::genericException);
        object.release();
        // In the set before the check below, so that a rejected value is owned and gets deleted
        // with the set.
        m_values.push_back(value);
        // A value on another link would leave what it refers to owned by nobody.
        if (value->GetConnection() != m_connection || (value->GetTableMgr() && value->GetTableMgr() != m_tableMgr))
            throw afx::CArchiveException(afx::CArchiveException::genericException);
    }
}

ValueSetIter::ValueSetIter(const ValueSet& set) : m_set(set), m_current(nullptr), m_next(0) { Next(); }

void ValueSetIter::Next()
{
    if (m_next < m_set.m_values.size())
        m_current = m_set.m_values[m_next++];
    else
        m_current = nullptr;
}
