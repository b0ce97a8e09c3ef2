#pragma once

#include <cstdint>
#include <string>

#include "server/model/values/property.h"

// The seven identity and status properties of a control, as the control holds them.

class ProtocolIDProperty : public ReadableProperty<QBString> {
protected:
    std::uint8_t GetReadCode() const override { return 0x50; }
};

class SystemIDProperty : public ReadableProperty<QBString> {
protected:
    std::uint8_t GetReadCode() const override { return 0x51; }
};

class ApplicationIDProperty : public CachedReadableProperty {
protected:
    std::uint8_t GetReadCode() const override { return 0x54; }
};

class ProductIDProperty : public CachedReadableProperty {
protected:
    std::uint8_t GetReadCode() const override { return 0x57; }
};

// One byte; the error value is 0xFF (-1).
class RunStatusProperty : public ReadableProperty<QBChar> {
protected:
    std::uint8_t GetReadCode() const override { return 0x12; }
};

// The control identifier; also keeps the control's name: the identifier followed by the
// connection's display suffix ([3] on multidrop address 3), updated by every good ReadControlID.
class ControlIDProperty : public ModifiableProperty {
public:
    ControlIDProperty();

    // Always normal priority; the caller hears what the read brought.
    void ReadControlID(Connection* connection, ReadFnReturnBase<QBString>* caller);
    const std::string& GetControlName() const { return m_name; }

protected:
    std::uint8_t GetReadCode() const override { return 0x52; }
    std::uint8_t GetWriteCode() const override { return 0x53; }

private:
    void OnControlIDRead(std::uint32_t status, std::uint8_t result, QBString& value);

    std::string m_name;
    Connection* m_readConnection = nullptr;
    ReadFnReturnBase<QBString>* m_readCaller = nullptr;
    ReadFnReturn<ControlIDProperty, QBString> m_readDone;
};

class ConfigurationIDProperty : public ModifiableProperty {
protected:
    std::uint8_t GetReadCode() const override { return 0x55; }
    std::uint8_t GetWriteCode() const override { return 0x56; }
};
