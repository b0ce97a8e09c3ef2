/*
 * Reads the preferences once at construction into members, replacing bad registry values on the
 * way, and serves them from memory afterwards. Stores update the members first and the registry
 * second. The first object constructed becomes the one InspectorInitialization returns until it is
 * destroyed.
 */
#include "client/app/core/inspectorinitialization.h"

#include "platform/vcl/registry.h"

#include <limits>

namespace client {

namespace {

TInspectorInitialization* g_instance = nullptr;

} // namespace

TInspectorInitialization::TInspectorInitialization() : m_registry(std::make_unique<vcl::TRegistry>())
{
    // The root has to be chosen before OpenKey, and m_open set before the reads, since ReadInteger
    // returns the plain default without touching the registry while it is false.
    m_registry->SetRootKey(win::HKEY_CURRENT_USER);
    m_open = m_registry->OpenKey(kVistrelKey, true);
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
}

std::int32_t TInspectorInitialization::ReadInteger(const char* name, std::int32_t fallback, std::int32_t low,
                                                   std::int32_t high)
{
    if (m_open) {
        try {
            const std::int32_t value = m_registry->ReadInteger(name);
            // Both bounds are allowed. A stored 20 for the decimal places exceeds 16, so it falls
            // through, and 2 is written back and returned.
            if (value >= low && value <= high) {
                return value;
            }
        } catch (const vcl::ERegistryException&) {
            // Missing or of another type: the default replaces it.
        }
        try {
            m_registry->WriteInteger(name, fallback);
        } catch (const vcl::ERegistryException&) {
            // The store refuses writes: the default still holds for this run.
        }
    }
    return fallback;
}

void TInspectorInitialization::WriteInteger(const char* name, std::int32_t value)
{
    if (!m_open) {
        throw vcl::ERegistryException(std::string("Failed to set data for '") + name + "'");
    }
    m_registry->WriteInteger(name, value);
}

void TInspectorInitialization::StoreDecimalPlaces(std::int32_t places)
{
    m_decimalPlaces = places;
    WriteInteger(kDecimalPlacesValue, places);
}

void TInspectorInitialization::StoreAll(const TColumnWidths& widths)
{
    // The writes below are separate, so an exception partway leaves the earlier values stored and
    // the later ones untouched, while m_widths already holds the new set.
    m_widths = widths;
    WriteInteger(kDecimalPlacesValue, m_decimalPlaces);
    for (int i = 0; i < kColumnCount; ++i) {
        WriteInteger(kColumnWidthValues[i], m_widths[i]);
    }
}

TInspectorInitialization* InspectorInitialization() { return g_instance; }

} // namespace client
