#pragma once

#include <cstdint>

#include "platform/afx/object.h"
#include "server/link/core/callbacks.h"
#include "server/link/core/exchange.h"
#include "server/model/types/datatypes.h"
#include "server/model/values/exchangeslot.h"

class Connection;

// An attribute of a control read with a one-byte request: the result byte and, when it is 0, the
// value. The caller (not owned) gets (status, result, value); on every failure the value is the
// property's error value. A read while one is outstanding is swallowed. A request the connection
// refuses throws its NetException and leaves the property idle. User-interface thread only.
template <class T>
class ReadableProperty : public afx::CObject {
public:
    ReadableProperty();
    // An outstanding read is withdrawn with its slot.
    ~ReadableProperty() override = default;
    ReadableProperty(const ReadableProperty&) = delete;
    ReadableProperty& operator=(const ReadableProperty&) = delete;

    void Read(Connection* connection, ReadFnReturnBase<T>* caller, bool priority);
    bool IsBusy() const { return m_exchange.IsBusy(); }

protected:
    virtual void OnReply();
    virtual void SetErrorValue(T& value);
    virtual std::uint8_t GetReadCode() const = 0;

    // Decodes the reply: status and result, and the value (the error value unless result 0).
    std::uint32_t Decode(std::uint8_t& result, T& value);
    // Frees the exchange, which ends busy; returns the caller to tell.
    ReadFnReturnBase<T>* Finish();

    ReadFnReturnBase<T>* m_caller = nullptr;
    ExchangeSlot m_exchange;
    NotifyEvent<ReadableProperty> m_done;
};

// A text property whose last good value is kept: failures hand the caller the kept value.
class CachedReadableProperty : public ReadableProperty<QBString> {
public:
    const QBString& GetValue() const { return m_value; }

protected:
    void OnReply() override;

    QBString m_value;
};

// A text property that can also be written: [write code][text][NUL], answered by a result byte.
class ModifiableProperty : public ReadableProperty<QBString> {
public:
    ModifiableProperty();

    void Write(const QBString& value, Connection* connection, FunctionReturnBase* caller, bool priority);
    bool IsWriteBusy() const { return m_writeExchange.IsBusy(); }

protected:
    virtual std::uint8_t GetWriteCode() const = 0;

private:
    void OnWriteReply();

    FunctionReturnBase* m_writeCaller = nullptr;
    ExchangeSlot m_writeExchange;
    NotifyEvent<ModifiableProperty> m_writeDone;
};

// The text of string 61231, every text property's error value.
inline constexpr const char* kErrorText = "<Error>";

extern template class ReadableProperty<QBString>;
extern template class ReadableProperty<QBChar>;
extern template class ReadableProperty<QBUnsignedShort>;
