/*
 * Runs the read and write exchanges of control properties. Read sends a one-byte code; the done
 * event later calls OnReply, which decodes the reply, frees the exchange and then tells the
 * caller. Writes use a second slot, so a read and a write can be outstanding together. The control
 * identifier puts its own handler between the read and the caller, so that the name is updated
 * first.
 */
#include "server/model/values/property.h"

#include "server/link/core/netexception.h"
#include "server/link/core/resultbyte.h"
#include "server/link/net/connection.h"
#include "server/model/values/controlproperties.h"
#include "server/model/values/linkuse.h"
#include "server/model/values/valuewire.h"

namespace {

template <class T>
void ErrorValue(T& value);

template <>
void ErrorValue(QBString& value)
{
    ValueWire<QBString>::Set(value, kErrorText);
}

template <>
void ErrorValue(QBChar& value)
{
    ValueWire<QBChar>::Set(value, 0xFF);
}

template <>
void ErrorValue(QBUnsignedShort& value)
{
    ValueWire<QBUnsignedShort>::Set(value, 0xFFFF);
}

} // namespace

template <class T>
ReadableProperty<T>::ReadableProperty() : m_done(this, &ReadableProperty::OnReply)
{
}

template <class T>
void ReadableProperty<T>::SetErrorValue(T& value)
{
    ErrorValue(value);
}

template <class T>
void ReadableProperty<T>::Read(Connection* connection, ReadFnReturnBase<T>* caller, bool priority)
{
    if (m_exchange.IsBusy())
        return;
    // Set after the busy check, so a swallowed read cannot take over the outstanding reply, and
    // before Start, because the done event may run inside it.
    m_caller = caller;
    m_exchange.Start(connection, ByteStream(GetReadCode()), &m_done, priority);
}

// No reply gives Failed with result 0, a nonzero result byte gives Replied with that byte, and a
// reply that cannot be decoded gives NotDone.
template <class T>
std::uint32_t ReadableProperty<T>::Decode(std::uint8_t& result, T& value)
{
    result = 0;
    if (m_exchange->GetState() != Exchange::Replied) {
        SetErrorValue(value);
        return ReturnStatus::Failed;
    }
    try {
        ByteStream& reply = *m_exchange->GetReply();
        result = reply.ExtractByte();
        if (result != 0) {
            SetErrorValue(value);
            return ReturnStatus::Replied;
        }
        T taken = ValueWire<T>::Initial();
        ValueWire<T>::Take(reply, taken);
        value = taken;
        return ReturnStatus::Replied;
    } catch (const NetException&) {
        // If the result byte 0 was taken before the value proved too short, result is still 0, so
        // callers must test the status as well.
        SetErrorValue(value);
        return ReturnStatus::NotDone;
    }
}

// Resetting before the caller is told lets it start the next read from inside its callback; a
// reset afterwards would withdraw that new exchange.
template <class T>
ReadFnReturnBase<T>* ReadableProperty<T>::Finish()
{
    m_exchange.Reset();
    return m_caller;
}

template <class T>
void ReadableProperty<T>::OnReply()
{
    std::uint8_t result = 0;
    T value = ValueWire<T>::Initial();
    std::uint32_t status = Decode(result, value);
    if (ReadFnReturnBase<T>* caller = Finish())
        caller->Invoke(status, result, value);
}

// A property of another value type needs an entry here, an ErrorValue specialisation above and an
// extern declaration in the header.
template class ReadableProperty<QBString>;
template class ReadableProperty<QBChar>;
template class ReadableProperty<QBUnsignedShort>;

void CachedReadableProperty::OnReply()
{
    std::uint8_t result = 0;
    QBString value = ValueWire<QBString>::Initial();
    std::uint32_t status = Decode(result, value);
    // On failure Decode has put the error text into the local, so copying only on success keeps it
    // out of the cache.
    if (status == ReturnStatus::Replied && result == 0)
        m_value = value;
    if (ReadFnReturnBase<QBString>* caller = Finish())
        caller->Invoke(status, result, m_value);
}

ModifiableProperty::ModifiableProperty() : m_writeDone(this, &ModifiableProperty::OnWriteReply) {}

void ModifiableProperty::Write(const QBString& value, Connection* connection, FunctionReturnBase* caller, bool priority)
{
    if (m_writeExchange.IsBusy())
        return;
    ByteStream request(GetWriteCode());
    ValueWire<QBString>::Put(request, value);
    m_writeCaller = caller;
    m_writeExchange.Start(connection, request, &m_writeDone, priority);
}

void ModifiableProperty::OnWriteReply()
{
    std::uint8_t result = 0;
    // The result byte must be taken before Reset frees the exchange.
    const std::uint32_t status = TakeResultByte(*m_writeExchange.Get(), result);
    m_writeExchange.Reset();
    if (m_writeCaller)
        m_writeCaller->Invoke(status, result);
}

ControlIDProperty::ControlIDProperty() : m_readDone(this, &ControlIDProperty::OnControlIDRead) {}

void ControlIDProperty::ReadControlID(Connection* connection, ReadFnReturnBase<QBString>* caller)
{
    if (IsBusy())
        return;
    // Both are stored before Read, whose done event may run inside it and uses them.
    m_readConnection = connection;
    m_readCaller = caller;
    Read(connection, &m_readDone, false);
}

void ControlIDProperty::OnControlIDRead(std::uint32_t status, std::uint8_t result, QBString& value)
{
    // A good read of PUMP on multidrop address 3 makes the name PUMP[3]; a failed one keeps the
    // earlier name.
    if (status == ReturnStatus::Replied && result == 0)
        m_name = ValueWire<QBString>::Get(value) + ConnectionSuffix(m_readConnection);
    if (m_readCaller)
        m_readCaller->Invoke(status, result, value);
}
