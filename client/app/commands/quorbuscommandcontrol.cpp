/*
 * Adapts the client's control object to the interface the commands use, mostly by passing calls
 * straight on. Items need more: each one in use has a single wrapper in m_items with a count of
 * its uses through this adapter. AddItem and ReleaseItem keep that count in step with the
 * control's, and the destructor gives back what is left.
 */
#include "client/app/commands/quorbuscommandcontrol.h"

#include "client/lib/baquorbuscontrol.h"
#include "client/lib/baquorbusitem.h"
#include "platform/vcl/exception.h"
#include "platform/vcl/variant.h"

#include <algorithm>
#include <cctype>

namespace client {

namespace {

// Makes the map key, so spellings that differ only in case share one entry. The lambda takes an
// unsigned char because toupper is undefined for negative values.
std::string Upper(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return text;
}

} // namespace

// Holds only a reference, so it is valid as long as the control keeps the item; the use counted in
// AddItem stands for that.
class TQuorbusCommandControl::Item : public TCommandItem {
public:
    explicit Item(TBAQuorbusItem& item) : m_item(item) {}
    std::string Name() const override { return m_item.Name(); }
    TCommandDataType DataType() override
    {
        switch (m_item.DataType()) {
        case vdtString: return TCommandDataType::String;
        case vdtReal: return TCommandDataType::Real;
        default: return TCommandDataType::Other;
        }
    }
    std::string ReadValue() override { return m_item.Value().AsString(); }
    void SetValueSync(const std::string& value) override { m_item.SetValueSync(vcl::Variant(value)); }

private:
    TBAQuorbusItem& m_item;
};

TQuorbusCommandControl::TQuorbusCommandControl(TBAQuorbusControl& control) : m_control(control) {}

TQuorbusCommandControl::~TQuorbusCommandControl()
{
    // Uses not given back yet go back now, so the control's counts stay right.
    for (auto& [name, use] : m_items)
        for (; use.count > 0; --use.count)
            m_control.ReleaseItem(name);
}

std::string TQuorbusCommandControl::Identifier() const { return m_control.Identifier(); }

std::string TQuorbusCommandControl::GetSystemID() { return m_control.GetSystemID(); }

std::string TQuorbusCommandControl::GetApplicationID() { return m_control.GetApplicationID(); }

std::string TQuorbusCommandControl::GetConfigurationID() { return m_control.GetConfigurationID(); }

std::string TQuorbusCommandControl::GetProductID() { return m_control.GetProductID(); }

std::string TQuorbusCommandControl::GetProtocolID() { return m_control.GetProtocolID(); }

bool TQuorbusCommandControl::IsIOLocked() { return m_control.IsIOLocked(); }

bool TQuorbusCommandControl::IsOnline() { return m_control.IsOnline(); }

void TQuorbusCommandControl::Shutdown() { m_control.Shutdown(); }

void TQuorbusCommandControl::SaveValues() { m_control.SaveValues(); }

void TQuorbusCommandControl::BeginProgrammingMode(std::uint32_t start, std::uint32_t end)
{
    m_control.BeginProgrammingMode(start, end);
}

void TQuorbusCommandControl::EndProgrammingMode() { m_control.EndProgrammingMode(); }

void TQuorbusCommandControl::WriteProgramMemory(std::uint32_t address, const std::vector<std::uint8_t>& bytes)
{
    // The control takes a pointer and a length, so the vector has to stay alive and unchanged
    // during the call.
    m_control.WriteProgramMemory(address, bytes.data(), static_cast<int>(bytes.size()));
}

std::vector<std::string> TQuorbusCommandControl::GetMutableItemList()
{
    // The control's list is only referenced; the names are copied so that the caller's vector does
    // not depend on it.
    const vcl::TStringList& list = m_control.GetMutableItemList();
    std::vector<std::string> names;
    for (int i = 0; i < list.Count(); ++i)
        names.push_back(list[i]);
    return names;
}

TCommandItem* TQuorbusCommandControl::AddItem(const std::string& name)
{
    // Comes before the map is touched, so an AddItem that raises leaves no entry behind. A null or
    // an object of another type ends in EInvalidCast.
    auto* item = dynamic_cast<TBAQuorbusItem*>(m_control.AddItem(name));
    if (!item)
        throw vcl::EInvalidCast();
    // Adding "Speed" and then "SPEED" gives one entry with count 2 and the same pointer twice. The
    // first release leaves 1 and the pointer valid; the second reaches 0 and destroys the wrapper.
    Use& use = m_items[Upper(name)];
    if (!use.item)
        use.item = std::make_unique<Item>(*item);
    ++use.count;
    return use.item.get();
}

void TQuorbusCommandControl::ReleaseItem(const std::string& name)
{
    auto it = m_items.find(Upper(name));
    // A name with no use here is ignored, so this adapter cannot give back a use that someone else
    // took on the control.
    if (it == m_items.end())
        return;
    // The wrapper goes before the control's use is given back, so it does not outlast the item it
    // refers to.
    if (--it->second.count == 0)
        m_items.erase(it);
    m_control.ReleaseItem(name);
}

} // namespace client
