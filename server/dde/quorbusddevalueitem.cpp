/*
 * Carries one control value of type T between DDE clients and the control. Single reads and
 * subscriptions both report to OnValueRead, which fills m_held and calls NotifyChanged; Render
 * writes m_held as text. Pokes run the other way: OnPoke parses the text and starts the write, and
 * OnWriteDone later marks the held value stale. m_current ties the two paths together: while it is
 * set, a text request is answered from m_held without a new read. The code takes HasValue as the
 * sign that the value is subscribed.
 */
#include "server/dde/quorbusddevalueitem.h"

#include "platform/win/dde.h"
#include "server/dde/ddememory.h"
#include "server/dde/itemlocale.h"
#include "server/model/types/textforms.h"

#include <sstream>
#include <type_traits>
#include <typeinfo>

namespace {

// dynamic_cast gives null both for a value of another type and for a null pointer, so either one
// ends in std::bad_cast. It runs in the constructor's initializer list, so a mismatch leaves no
// half-built item behind.
template <class T>
ReadableValue<T>* CheckedCast(Value* value)
{
    auto* typed = dynamic_cast<ReadableValue<T>*>(value);
    if (!typed) {
        throw std::bad_cast();
    }
    return typed;
}

} // namespace

template <class T>
QuorbusDdeValueItem<T>::QuorbusDdeValueItem(CServerMsgBox* box, Value* value)
    : m_value(CheckedCast<T>(value)), m_box(box)
{
}

template <class T>
QuorbusDdeValueItem<T>::~QuorbusDdeValueItem()
{
    // A value still fed to this item would call a dead subscriber.
    try {
        // HasValue keeps Unsubscribe from being called for a value with no subscription. The catch
        // is needed because an exception that leaves a destructor ends the program.
        if (m_value->HasValue()) {
            m_value->Unsubscribe();
        }
    } catch (const std::exception&) {
        // the connection refused the table change; the value is idle either way
    }
}

template <class T>
std::string QuorbusDdeValueItem<T>::GetName() const
{
    return m_value->GetName().m_value;
}

// Hands back the int of CompareNoCase unchanged, so callers must read it by that function's
// convention and not as a bool.
template <class T>
int QuorbusDdeValueItem<T>::IsName(std::string_view name) const
{
    return CompareNoCase(name, m_value->GetName().m_value);
}

// Access kind 1 is the one that takes no writes: OnPoke refuses it too, and Render gives it no
// limits.
template <class T>
bool QuorbusDdeValueItem<T>::IsModifiable() const
{
    return m_value->GetAccess() != 1;
}

template <class T>
bool QuorbusDdeValueItem<T>::Connected() const
{
    return IsConnected(m_value->GetConnection());
}

template <class T>
int QuorbusDdeValueItem<T>::OnRequest(int format)
{
    // The descriptor is built from the model value alone, so it is ready even with no connection
    // and no value read.
    if (format == kDdeDescriptorFormat) {
        return kReady;
    }
    if (format != static_cast<int>(win::CF_TEXT)) {
        return kRefuse;
    }
    if (m_current) {
        return kReady;
    }
    // A request that comes while a read is busy is refused, not attached to that read.
    if (!Connected() || m_value->IsReadBusy()) {
        return kRefuse;
    }
    // kLater leaves the request waiting; OnValueRead settles it through NotifyChanged or
    // RefuseRequests.
    m_value->StartRead(&m_readDone, false);
    return kLater;
}

template <class T>
int QuorbusDdeValueItem<T>::OnAdvise(int format)
{
    if (format != static_cast<int>(win::CF_TEXT) || !Connected()) {
        return kRefuse;
    }
    // Subscribes only when the value has no subscription yet, so a further advise shares the
    // existing one.
    if (!m_value->HasValue()) {
        m_value->Subscribe(&m_readDone);
    }
    return m_current ? kReady : kLater;
}

template <class T>
void QuorbusDdeValueItem<T>::OnLastUnadvise(int)
{
    if (!Connected()) {
        return;
    }
    m_value->Unsubscribe();
    // Nothing refreshes m_held once the subscription ends, so the next text request has to read
    // again.
    m_current = false;
}

template <class T>
void QuorbusDdeValueItem<T>::OnValueRead(std::uint32_t status, std::uint8_t result, T& value)
{
    if (status != ReturnStatus::Replied || result != 0) {
        // No value for the waiting requests, and none would come for them.
        RefuseRequests();
        return;
    }
    // Drops a polled value that has not changed. The test needs m_current: after a single read or
    // a write it is false, and then even an equal value must go through, or requests waiting for
    // it would get no answer.
    if (m_current && value == m_held) {
        return;
    }
    m_held = value;
    m_received = true;
    // Without a subscription this stays false: the value answers the requests now waiting, and the
    // next one starts a new read.
    m_current = m_value->HasValue();
    NotifyChanged();
}

template <class T>
bool QuorbusDdeValueItem<T>::OnPoke(DdePokeInfo& poke)
{
    if (poke.GetFormat() != static_cast<int>(win::CF_TEXT) || m_value->GetAccess() == 1) {
        return false;
    }
    // The constructor only proved that the value is readable, so write support is checked here by
    // a second cast.
    auto* modifiable = dynamic_cast<ModifiableValue<T>*>(m_value);
    if (!modifiable || !Connected() || modifiable->IsWriteBusy()) {
        return false;
    }
    // Parsing goes into a separate object, so a text that cannot be read leaves m_held as it was.
    T fresh{};
    try {
        const std::string text = poke.GetText();
        std::istringstream in(text);
        // The locale must be set before the extraction below, which parses with it.
        in.imbue(DdeItemLocale());
        bool read = static_cast<bool>(in >> fresh);
        if constexpr (std::is_same_v<T, QBString>) {
            read = read || text.empty(); // the reader empties a string on an empty text, and fails
        }
        if (!read) {
            return false; // unreadable: nothing is written
        }
        modifiable->Write(fresh, &m_writeDone, false);
    } catch (const NetException& e) {
        m_current = m_value->HasValue();
        if (m_received) {
            NotifyChanged(); // the client's editor falls back to what the control last said
        }
        // This handler stands before the one for std::exception, the base of NetException; in the
        // other order no message would be shown.
        m_box->ShowModeless(e.GetMessageId(), GetName(), 0, 0, 0);
        return false;
    } catch (const std::exception&) {
        return false;
    }
    // True means only that the write was started without an exception. The control's own answer
    // comes later, through m_writeDone.
    return true;
}

template <class T>
void QuorbusDdeValueItem<T>::OnWriteDone(std::uint32_t status, std::uint8_t result)
{
    // Cleared whatever the status: the control may now hold another value than m_held, so a later
    // request reads it afresh.
    m_current = false;
    // The result byte has a meaning only with Replied; with the other statuses there is nothing to
    // show from it.
    if (status == ReturnStatus::Replied) {
        ShowValueWriteResult(*m_box, result, GetName());
    }
}

template <class T>
bool QuorbusDdeValueItem<T>::Render(int format, std::ostream& os)
{
    if (format == static_cast<int>(win::CF_TEXT)) {
        os << m_held << '\0';
        return true;
    }
    if (format != kDdeDescriptorFormat) {
        return false;
    }
    // The descriptor is one byte of access kind, one byte of type code, then the limits as two
    // NUL-ended texts. Limits 0 and 100, printed as such, give 2 + 2 + 4 = 8 bytes. A value with
    // no limits to give ends in a single NUL, 3 bytes in all.
    std::uint8_t access = m_value->GetAccess();
    auto* modifiable = dynamic_cast<ModifiableValue<T>*>(m_value);
    os.put(static_cast<char>(access));
    os.put(static_cast<char>(m_value->GetTypeCode()));
    if (access == 1 || !modifiable) {
        os.put('\0');
    } else {
        os << modifiable->GetMinimum() << '\0' << modifiable->GetMaximum() << '\0';
    }
    return true;
}

// The type code selects T, and the constructor then checks it against the object's real type, so a
// value whose code and class disagree throws std::bad_cast. `value` must not be null, as it is
// dereferenced first. The caller receives a new object to own.
DdeItem* MakeQuorbusDdeValueItem(CServerMsgBox* box, Value* value)
{
    switch (value->GetTypeCode()) {
    case QBTypeCode::Boolean: return new QuorbusDdeValueItem<QBBoolean>(box, value);
    case QBTypeCode::Char: return new QuorbusDdeValueItem<QBChar>(box, value);
    case QBTypeCode::Short: return new QuorbusDdeValueItem<QBShort>(box, value);
    case QBTypeCode::UnsignedShort: return new QuorbusDdeValueItem<QBUnsignedShort>(box, value);
    case QBTypeCode::Int: return new QuorbusDdeValueItem<QBInt>(box, value);
    case QBTypeCode::UnsignedInt: return new QuorbusDdeValueItem<QBUnsignedInt>(box, value);
    case QBTypeCode::Float: return new QuorbusDdeValueItem<QBFloat>(box, value);
    case QBTypeCode::Double: return new QuorbusDdeValueItem<QBDouble>(box, value);
    case QBTypeCode::Fixed: return new QuorbusDdeValueItem<QBFixed>(box, value);
    case QBTypeCode::LongFixed: return new QuorbusDdeValueItem<QBLongFixed>(box, value);
    case QBTypeCode::BmTime: return new QuorbusDdeValueItem<QBBmTime>(box, value);
    case QBTypeCode::Timer: return new QuorbusDdeValueItem<QBTimer>(box, value);
    case QBTypeCode::String: return new QuorbusDdeValueItem<QBString>(box, value);
    default: return nullptr;
    }
}

// The member definitions live in this source and the header declares these instantiations extern,
// so a new T needs a line here, one in the header and a case in the factory.
template class QuorbusDdeValueItem<QBBoolean>;
template class QuorbusDdeValueItem<QBChar>;
template class QuorbusDdeValueItem<QBShort>;
template class QuorbusDdeValueItem<QBUnsignedShort>;
template class QuorbusDdeValueItem<QBInt>;
template class QuorbusDdeValueItem<QBUnsignedInt>;
template class QuorbusDdeValueItem<QBFloat>;
template class QuorbusDdeValueItem<QBDouble>;
template class QuorbusDdeValueItem<QBFixed>;
template class QuorbusDdeValueItem<QBLongFixed>;
template class QuorbusDdeValueItem<QBBmTime>;
template class QuorbusDdeValueItem<QBTimer>;
template class QuorbusDdeValueItem<QBString>;
