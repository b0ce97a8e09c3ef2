// The value templates, instantiated here for the fifteen types.
#include "server/model/values/modifiablevalue.h"

#include "platform/afx/archive.h"
#include "server/link/core/netexception.h"
#include "server/link/core/resultbyte.h"
#include "server/link/net/connection.h"
#include "server/model/values/valuetable.h"
#include "server/model/values/valuetablemgr.h"

namespace {
constexpr std::uint8_t kReadValue = 0x23;
}

// ---- ReadableValue<T> --------------------------------------------------------------------------

template <class T>
ReadableValue<T>::ReadableValue(Connection* connection, const QBString& name, const QBHandle& handle,
                                std::uint8_t access)
    : Value(name, handle, access), m_connection(connection), m_readDone(this, &ReadableValue::OnReadReply),
      m_addDone(this, &ReadableValue::OnAddDone), m_removeDone(this, &ReadableValue::OnRemoveDone)
{
}

template <class T>
ReadableValue<T>::ReadableValue(afx::CArchive& ar)
    : Value(ar), m_readDone(this, &ReadableValue::OnReadReply), m_addDone(this, &ReadableValue::OnAddDone),
      m_removeDone(this, &ReadableValue::OnRemoveDone)
{
    // Read in the order Store writes them: the base part, the connection, then the table manager.
    // The subscriber and the table state are not stored.
    ar >> m_connection;
    ar >> m_tableMgr;
}

template <class T>
ReadableValue<T>::~ReadableValue()
{
    // The table's slots and requests hold a plain pointer to this value, so the table must drop it
    // here. A set m_table is not enough to go by: after a refused or failed add it still names the
    // table although the value reads directly.
    if (m_table && HoldsTableSlot())
        m_table->Forget(this);
}

template <class T>
void ReadableValue<T>::Store(afx::CArchive& ar) const
{
    Value::Store(ar);
    ar << static_cast<const afx::CObject*>(m_connection);
    ar << static_cast<const afx::CObject*>(m_tableMgr);
}

template <class T>
bool ReadableValue<T>::HasValue() const
{
    return m_tableState == DirectReads || m_tableState == InTable || m_tableState == BeingAdded;
}

template <class T>
void ReadableValue<T>::Tell(std::uint32_t status, std::uint8_t result, T& value)
{
    if (m_subscriber)
        m_subscriber->Invoke(status, result, value);
}

template <class T>
void ReadableValue<T>::StartRead(Subscriber* subscriber, bool priority)
{
    if (m_readExchange.IsBusy())
        return;
    ByteStream request(kReadValue);
    request.AppendDword(GetHandleValue());
    m_subscriber = subscriber;
    m_readExchange.Start(m_connection, request, &m_readDone, priority);
}

template <class T>
void ReadableValue<T>::OnReadReply()
{
    // The subscriber hears 2 when no reply came, 0 when the reply could not be decoded, and
    // otherwise 1 with the control's result. With a non-zero result the value stays at its initial
    // one.
    std::uint32_t status = ReturnStatus::Failed;
    std::uint8_t result = 0;
    T value = ValueWire<T>::Initial();
    if (m_readExchange->GetState() == Exchange::Replied) {
        try {
            ByteStream& reply = *m_readExchange->GetReply();
            result = reply.ExtractByte();
            if (result == 0)
                ValueWire<T>::Take(reply, value);
            status = ReturnStatus::Replied;
        } catch (const NetException&) {
            status = ReturnStatus::NotDone;
        }
    }
    Tell(status, result, value);
    // The state is looked at after the subscriber was told, since it may unsubscribe from within
    // that call. In direct reads each reply sends the same request again, so the control's answers
    // set the pace.
    if (m_tableState == DirectReads && m_connection->GetMode() == Connection::Running) {
        try {
            m_readExchange.Submit(false);
            return;
        } catch (const NetException&) {
            // The loop cannot go on: the value is no longer kept up to date.
            m_tableState = NotKept;
        }
    }
    m_readExchange.Reset();
}

template <class T>
void ReadableValue<T>::Subscribe(Subscriber* subscriber)
{
    switch (m_tableState) {
    case NotKept: {
        m_subscriber = subscriber;
        ValueTable* table = m_tableMgr ? m_tableMgr->GetTable() : nullptr;
        if (table) {
            m_table = table;
            // Set before Add, because an idle table submits at once and can answer through
            // OnAddDone before Add returns. Setting it afterwards would overwrite the state that
            // answer chose, such as DirectReads after a refused submission.
            m_tableState = BeingAdded;
            if (table->Add(this, &m_addDone))
                return;
        }
        // Reached without a manager, without a table, or when the table takes no more requests. If
        // an earlier read is still out, StartRead returns at once; the reply to that read then
        // finds DirectReads and carries the loop on for the new subscriber.
        m_tableState = DirectReads;
        try {
            StartRead(subscriber, false);
        } catch (...) {
            m_tableState = NotKept;
            throw;
        }
        break;
    }
    case BeingAdded:
    case BeingRemoved:
        // The table has still to answer, so just the latest wish is kept, and OnAddDone or
        // OnRemoveDone carries it out.
        m_pendingWish = Wish::Subscribe;
        m_pendingSubscriber = subscriber;
        break;
    default: break;
    }
}

template <class T>
void ReadableValue<T>::Unsubscribe()
{
    switch (m_tableState) {
    // No request is withdrawn: the read that is out still reaches the subscriber, and OnReadReply
    // then finds NotKept and sends no other.
    case DirectReads: m_tableState = NotKept; break;
    case InTable:
        m_tableState = BeingRemoved;
        if (!m_table->Remove(this, &m_removeDone)) {
            // The table takes no more requests: nothing to leave, and nothing to deliver to.
            m_table->Forget(this);
            m_table = nullptr;
            m_tableState = NotKept;
        }
        break;
    case BeingAdded:
    case BeingRemoved: m_pendingWish = Wish::Unsubscribe; break;
    default: break;
    }
}

// Reports a refusal as status 0 instead of throwing, because it runs from OnAddDone and
// OnTableDropped, whose caller is the table and not the subscriber.
template <class T>
void ReadableValue<T>::FallBackToDirectReads()
{
    m_tableState = DirectReads;
    try {
        StartRead(m_subscriber, false);
    } catch (const NetException&) {
        m_tableState = NotKept;
        T value = ValueWire<T>::Initial();
        Tell(ReturnStatus::NotDone, 0, value);
    }
}

template <class T>
void ReadableValue<T>::OnAddDone(std::uint32_t status, std::uint8_t result)
{
    if (status == ReturnStatus::Replied && result == 0)
        m_tableState = InTable;
    else
        FallBackToDirectReads();
    // The state is settled first, as Subscribe and Unsubscribe choose by it; in BeingAdded they
    // would just note the wish again.
    ApplyPendingWish();
}

template <class T>
void ReadableValue<T>::OnRemoveDone(std::uint32_t status, std::uint8_t result)
{
    if (status == ReturnStatus::Replied && result == 0) {
        m_tableState = NotKept;
        ValueTable* table = m_table;
        // Cleared before the manager hears of it, so the value no longer refers to the table
        // whatever the manager does with it.
        m_table = nullptr;
        if (m_tableMgr)
            m_tableMgr->OnValueRemoved(table);
    } else if (m_table && m_table->GetState() == ValueTable::Failed) {
        // The table failed while the remove was under way and let its values go: the value is out
        // of it either way, and must not wait in a table that is neither polled nor deleted.
        m_tableState = NotKept;
        m_table = nullptr;
    } else {
        m_tableState = InTable;
    }
    ApplyPendingWish();
}

template <class T>
void ReadableValue<T>::ApplyPendingWish()
{
    const Wish wish = m_pendingWish;
    // Cleared before it is acted on: Unsubscribe can be answered at once with a refusal, which
    // leads back here through OnRemoveDone, and a wish still set would repeat that without end.
    m_pendingWish = Wish::None;
    if (wish == Wish::Subscribe) {
        try {
            Subscribe(m_pendingSubscriber);
        } catch (const NetException&) {
            T value = ValueWire<T>::Initial();
            Tell(ReturnStatus::NotDone, 0, value);
        }
    } else if (wish == Wish::Unsubscribe) {
        Unsubscribe();
    }
}

template <class T>
void ReadableValue<T>::OnTableReply(ByteStream& reply)
{
    T value = ValueWire<T>::Initial();
    // The bytes are taken even when nobody is told, for the next value in the reply starts where
    // this one ends. A value entering or leaving the table is read silently.
    bool deliver = m_tableState == DirectReads || m_tableState == InTable;
    try {
        ValueWire<T>::Take(reply, value);
    } catch (const NetException&) {
        if (deliver)
            Tell(ReturnStatus::NotDone, 0, value);
        throw;
    }
    if (deliver)
        Tell(ReturnStatus::Replied, 0, value);
}

template <class T>
void ReadableValue<T>::OnTableFailed()
{
    T value = ValueWire<T>::Initial();
    Tell(ReturnStatus::Failed, 0, value);
}

template <class T>
void ReadableValue<T>::OnTableDropped(bool fallBack)
{
    // A value being added or removed ignores this; the answer to its own request settles its
    // state.
    if (m_tableState != InTable)
        return;
    m_table = nullptr;
    if (fallBack) {
        FallBackToDirectReads();
    } else {
        m_tableState = NotKept;
        OnTableFailed();
    }
}

template <class T>
void ReadableValue<T>::OnTableDeleted(ValueTable* table)
{
    if (m_table != table)
        return;
    m_table = nullptr;
    if (HoldsTableSlot()) {
        m_tableState = NotKept;
        // No answer will come from the deleted table to carry the wish out.
        m_pendingWish = Wish::None;
    }
}

// ---- ModifiableValue<T> ------------------------------------------------------------------------

template <class T>
ModifiableValue<T>::ModifiableValue(Connection* connection, const QBString& name, const QBHandle& handle,
                                    std::uint8_t access, const T& minimum, const T& maximum)
    : ReadableValue<T>(connection, name, handle, access), m_maximum(maximum), m_minimum(minimum),
      m_writeDone(this, &ModifiableValue::OnWriteReply)
{
}

template <class T>
ModifiableValue<T>::ModifiableValue(afx::CArchive& ar)
    : ReadableValue<T>(ar), m_maximum(ValueWire<T>::Initial()), m_minimum(ValueWire<T>::Initial()),
      m_writeDone(this, &ModifiableValue::OnWriteReply)
{
    m_maximum.Serialize(ar);
    m_minimum.Serialize(ar);
}

template <class T>
void ModifiableValue<T>::Store(afx::CArchive& ar) const
{
    ReadableValue<T>::Store(ar);
    // Maximum before minimum: the stored form fixes this order.
    const_cast<T&>(m_maximum).Serialize(ar);
    const_cast<T&>(m_minimum).Serialize(ar);
}

template <class T>
void ModifiableValue<T>::Write(const T& value, FunctionReturnBase* caller, bool priority)
{
    // Checked before anything else, so an out-of-range value throws even while another write is
    // out. During a write, a second call with a valid value returns without sending, and its
    // caller hears nothing.
    if (!ValueWire<T>::InRange(value, m_minimum, m_maximum))
        ThrowNetException(kWriteOutOfRange);
    if (m_writeExchange.IsBusy())
        return;
    ByteStream request(WriteRequestCode);
    request.AppendDword(this->GetHandleValue());
    request.AppendByte(ValueWire<T>::kCode);
    ValueWire<T>::Put(request, value);
    m_writeCaller = caller;
    m_writeExchange.Start(this->m_connection, request, &m_writeDone, priority);
}

template <class T>
void ModifiableValue<T>::OnWriteReply()
{
    std::uint8_t result = 0;
    const std::uint32_t status = TakeResultByte(*m_writeExchange.Get(), result);
    // Reset before the caller is told, so that it can start the next write from within that call.
    m_writeExchange.Reset();
    if (m_writeCaller)
        m_writeCaller->Invoke(status, result);
}

// clang-format off
#define QB_VALUE_TYPES(X) \
    X(QBBoolean) X(QBChar) X(QBShort) X(QBUnsignedShort) X(QBInt) X(QBUnsignedInt) X(QBHandle) \
    X(QBAddress) X(QBFloat) X(QBDouble) X(QBFixed) X(QBLongFixed) X(QBTimer) X(QBString) X(QBBmTime)
// clang-format on

#define QB_INSTANTIATE(T)            \
    template class ReadableValue<T>; \
    template class ModifiableValue<T>;
// These member functions are defined in this source alone, so a type left out of the list fails to
// link wherever its value classes need them.
QB_VALUE_TYPES(QB_INSTANTIATE)
