#pragma once

// The commands' view of the client's control object: every call goes to the TBAQuorbusControl as
// it is, items to its TBAQuorbusItem objects (values as text). Neither the control nor its items
// are owned; the control must outlive the adapter, and an item wrapper lives while the item is
// in use through AddItem/ReleaseItem here. User-interface thread only.

#include "client/app/commands/commandcontrol.h"

#include <map>
#include <memory>
#include <string>

namespace client {

class TBAQuorbusControl;
class TBAQuorbusItem;

class TQuorbusCommandControl : public TCommandControl {
public:
    explicit TQuorbusCommandControl(TBAQuorbusControl& control);
    ~TQuorbusCommandControl() override;

    std::string Identifier() const override;
    std::string GetSystemID() override;
    std::string GetApplicationID() override;
    std::string GetConfigurationID() override;
    std::string GetProductID() override;
    std::string GetProtocolID() override;
    bool IsIOLocked() override;
    bool IsOnline() override;

    void Shutdown() override;
    void SaveValues() override;
    void BeginProgrammingMode(std::uint32_t start, std::uint32_t end) override;
    void EndProgrammingMode() override;
    void WriteProgramMemory(std::uint32_t address, const std::vector<std::uint8_t>& bytes) override;

    std::vector<std::string> GetMutableItemList() override;
    TCommandItem* AddItem(const std::string& name) override;
    void ReleaseItem(const std::string& name) override;

private:
    class Item;
    struct Use {
        std::unique_ptr<Item> item;
        int count = 0;
    };

    TBAQuorbusControl& m_control;
    std::map<std::string, Use> m_items; // by upper-case name
};

} // namespace client
