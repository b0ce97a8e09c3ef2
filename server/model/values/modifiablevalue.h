#pragma once

#include <cstdint>

#include "server/link/core/messageids.h"
#include "server/model/values/readablevalue.h"

// A writable control variable (tunable or configure): a readable value with the minimum and
// maximum of the symbol table, and a write that checks them first. User-interface thread only.
template <class T>
class ModifiableValue : public ReadableValue<T> {
public:
    static constexpr std::uint8_t WriteRequestCode = 0x25;

    ModifiableValue(Connection* connection, const QBString& name, const QBHandle& handle, std::uint8_t access,
                    const T& minimum, const T& maximum);
    // Loading constructor: the fields of ReadableValue<T>, then the maximum and the minimum.
    explicit ModifiableValue(afx::CArchive& ar);
    // An outstanding write is withdrawn with its slot.
    ~ModifiableValue() override = default;

    void Store(afx::CArchive& ar) const override;

    // Throws NetException 37016 when the value is outside the limits (booleans are never checked;
    // a float that does not compare is refused), even while a write is outstanding. While one is
    // outstanding nothing else happens. A request the connection refuses throws its NetException
    // and leaves nothing busy. The caller (not owned) is told the end after write busy is cleared;
    // it may start the next write from inside that call.
    void Write(const T& value, FunctionReturnBase* caller, bool priority);

    const T& GetMinimum() const { return m_minimum; }
    const T& GetMaximum() const { return m_maximum; }
    bool IsWriteBusy() const { return m_writeExchange.IsBusy(); }

private:
    void OnWriteReply();

    T m_maximum;
    T m_minimum;
    FunctionReturnBase* m_writeCaller = nullptr;
    ExchangeSlot m_writeExchange;
    NotifyEvent<ModifiableValue> m_writeDone;
};

// "Invalid write on a value; new value outside of valid range."
inline constexpr std::uint32_t kWriteOutOfRange = MsgId::WriteOutOfRange;
