#include "client/app/core/inspectorinitialization.h"

#include "platform/win/registry.h"

#include <limits>

namespace client {

namespace {

TInspectorInitialization* g_instance = nullptr;

} // namespace

TInspectorInitialization::TInspectorInitialization()
{
    win::HKEY key = 0;
    if (win::RegCreateKeyEx(win::HKEY_CURRENT_USER, kVistrelKey, 0, nullptr, win::REG_OPTION_NON_VOLATILE,
                            win::KEY_ALL_ACCESS, nullptr, &key, nullptr) == win::ERROR_SUCCESS) {
        m_key = key;
    }
    m_decimalPlaces = ReadInteger(kDecimalPlacesValue, kDefaultDecimalPlaces, 0, kMaxDecimalPlaces);
    for (int i = 0; i < kColumnCount; ++i) {
        m_widths[i] = ReadInteger(kColumnWidthValues[i], kDefaultColumnWidths[i], 0,
                                  std::numeric_limits<std::int32_t>::max());
    }
    if (!g_instance) {
        g_instance = this;
    }
}

TInspectorInitialization::~TInspectorInitialization()
{
    if (g_instance == this) {
        g_instance = nullptr;
    }
    if (m_key) {
        win::RegCloseKey(m_key);
    }
}

std::int32_t TInspectorInitialization::ReadInteger(const char* name, std::int32_t fallback, std::int32_t low,
                                                   std::int32_t high)
{
    win::DWORD type = 0;
    std::uint32_t data = 0;
    win::DWORD size = sizeof data;
    if (m_key && win::RegQueryValueEx(m_key, name, nullptr, &type, reinterpret_cast<win::BYTE*>(&data), &size) ==
                     win::ERROR_SUCCESS &&
        type == win::REG_DWORD && size == sizeof data) {
        const auto value = static_cast<std::int32_t>(data);
        if (value >= low && value <= high) {
            return value;
        }
    }
    WriteInteger(name, fallback);
    return fallback;
}

void TInspectorInitialization::WriteInteger(const char* name, std::int32_t value)
{
    if (!m_key) {
        return;
    }
    const auto data = static_cast<std::uint32_t>(value);
    win::RegSetValueEx(m_key, name, 0, win::REG_DWORD, reinterpret_cast<const win::BYTE*>(&data), sizeof data);
}

void TInspectorInitialization::StoreDecimalPlaces(std::int32_t places)
{
    m_decimalPlaces = places;
    WriteInteger(kDecimalPlacesValue, places);
}

void TInspectorInitialization::StoreAll(const TColumnWidths& widths)
{
    m_widths = widths;
    WriteInteger(kDecimalPlacesValue, m_decimalPlaces);
    for (int i = 0; i < kColumnCount; ++i) {
        WriteInteger(kColumnWidthValues[i], m_widths[i]);
    }
}

TInspectorInitialization* InspectorInitialization()
{
    return g_instance;
}

} // namespace client
