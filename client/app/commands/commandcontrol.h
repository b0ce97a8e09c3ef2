#pragma once

// What the download, configuration and properties commands need of a control and its items. The
// control object of the DDE client implements it through an adapter; tests plug in fakes. Every
// call is synchronous (it pumps the loop while it waits) and raises the control object's
// exceptions: command failures with their texts, vcl::EAbort after a "not responding" box that was
// already shown. Items belong to the control; AddItem counts a use that ReleaseItem gives back.
// User-interface thread only.

#include <cstdint>
#include <string>
#include <vector>

namespace client {

enum class TCommandDataType { Other, String, Real };

class TCommandItem {
public:
    virtual ~TCommandItem() = default;
    // The item name (upper case).
    virtual std::string Name() const = 0;
    // From the item's descriptor (read on first use).
    virtual TCommandDataType DataType() = 0;
    // The current value as the server's text.
    virtual std::string ReadValue() = 0;
    // A synchronous poke of the text.
    virtual void SetValueSync(const std::string& value) = 0;
};

class TCommandControl {
public:
    virtual ~TCommandControl() = default;

    // The control identifier (its topic name).
    virtual std::string Identifier() const = 0;
    virtual std::string GetSystemID() = 0;
    virtual std::string GetApplicationID() = 0;
    virtual std::string GetConfigurationID() = 0;
    virtual std::string GetProductID() = 0;
    virtual std::string GetProtocolID() = 0;
    virtual bool IsIOLocked() = 0;
    virtual bool IsOnline() = 0;

    virtual void Shutdown() = 0;
    virtual void SaveValues() = 0;
    virtual void BeginProgrammingMode(std::uint32_t start, std::uint32_t end) = 0;
    virtual void EndProgrammingMode() = 0;
    virtual void WriteProgramMemory(std::uint32_t address, const std::vector<std::uint8_t>& bytes) = 0;

    // The names of the control's modifiable items, sorted.
    virtual std::vector<std::string> GetMutableItemList() = 0;
    virtual TCommandItem* AddItem(const std::string& name) = 0;
    virtual void ReleaseItem(const std::string& name) = 0;
};

} // namespace client
