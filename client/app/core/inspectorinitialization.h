#pragma once

// The Inspector preferences of the current user, kept in the registry under HKEY_CURRENT_USER
// "Software\Brenmar\Vistrel" (made when missing): the decimal places of real values and the default
// widths of the grid's six text columns. Creation reads them; a value that is missing, of another
// type or out of range takes its default, which is written back. One instance for the program
// (made at start, freed at the end). A write-back at creation that the store refuses is ignored
// (the defaults still hold for this run); StoreAll and StoreDecimalPlaces raise
// vcl::ERegistryException instead, after keeping the values for this run. User-interface thread only.

#include <array>
#include <cstdint>
#include <memory>
#include <string>

namespace vcl {
class TRegistry;
}

namespace client {

inline constexpr const char* kVistrelKey = "Software\\Brenmar\\Vistrel";
inline constexpr const char* kDecimalPlacesValue = "Decimal Places";
inline constexpr int kColumnCount = 6;
// Control, Category, Block, Field, Value, Description.
inline constexpr std::array<const char*, kColumnCount> kColumnWidthValues = {
    "Column Width: Control", "Column Width: Category", "Column Width: Block",
    "Column Width: Field",   "Column Width: Value",    "Column Width: Description"};
inline constexpr std::array<std::int32_t, kColumnCount> kDefaultColumnWidths = {80, 90, 90, 90, 120, 100};
inline constexpr std::int32_t kDefaultDecimalPlaces = 2;
inline constexpr std::int32_t kMaxDecimalPlaces = 16;

using TColumnWidths = std::array<std::int32_t, kColumnCount>;

class TInspectorInitialization {
public:
    TInspectorInitialization();
    ~TInspectorInitialization();
    TInspectorInitialization(const TInspectorInitialization&) = delete;
    TInspectorInitialization& operator=(const TInspectorInitialization&) = delete;

    std::int32_t DecimalPlaces() const { return m_decimalPlaces; }
    void StoreDecimalPlaces(std::int32_t places);
    // Keeps the widths and writes all seven values.
    void StoreAll(const TColumnWidths& widths);
    void GetColumnWidths(TColumnWidths& widths) const { widths = m_widths; }

private:
    std::int32_t ReadInteger(const char* name, std::int32_t fallback, std::int32_t low, std::int32_t high);
    void WriteInteger(const char* name, std::int32_t value);

    std::unique_ptr<vcl::TRegistry> m_registry;
    bool m_open = false;
    std::int32_t m_decimalPlaces = kDefaultDecimalPlaces;
    TColumnWidths m_widths = kDefaultColumnWidths;
};

// The program's instance; null outside its lifetime.
TInspectorInitialization* InspectorInitialization();

} // namespace client
