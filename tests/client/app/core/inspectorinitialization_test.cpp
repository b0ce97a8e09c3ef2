/*
 * Checks how the inspector's number format and column widths are loaded from the user's registry
 * store, repaired and saved. The fixture redirects that store to a temporary file through an
 * environment variable, which has to happen before a settings object is constructed. Tests then
 * either prepare values with the win registry calls or let the settings object write them, and
 * look at the result through the object, through the registry calls or in the raw text of the
 * file.
 */
#include "client/app/core/inspectorinitialization.h"

#include "platform/vcl/registry.h"
#include "platform/win/registry.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <optional>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using client::TColumnWidths;
using client::TInspectorInitialization;

// Points the current user's store at a fresh file for one test.
class SettingsTest : public ::testing::Test {
protected:
    // Removes any file left under the same name, so each test starts from an empty store, and
    // remembers the old variable for the destructor.
    SettingsTest() : file(fs::temp_directory_path() / ("vistrel-" + std::to_string(::getpid()) + ".reg"))
    {
        fs::remove(file);
        // The pointer belongs to the environment and may become invalid at the next setenv, so the
        // text is copied into saved first.
        const char* old = std::getenv("QB_REGISTRY_USER");
        if (old) {
            saved = old;
        }
        ::setenv("QB_REGISTRY_USER", file.c_str(), 1);
    }
    ~SettingsTest() override
    {
        // Nothing saved means there is no earlier value to put back, so the variable is removed
        // and not set to an empty path.
        if (saved.empty()) {
            ::unsetenv("QB_REGISTRY_USER");
        } else {
            ::setenv("QB_REGISTRY_USER", saved.c_str(), 1);
        }
        fs::remove(file);
        // A lock file may lie beside the store. Removing a file that does not exist is no error
        // here.
        fs::remove(file.string() + ".lock");
    }

    // Gives the file's text as it is on disk, which shows what has really been written while a
    // settings object is still alive.
    std::string Store() const
    {
        std::ifstream in(file);
        std::ostringstream out;
        out << in.rdbuf();
        return out.str();
    }
    // Creates the key if the store does not have it yet. The caller owns the handle and must close
    // it. The check is an EXPECT because ASSERT cannot be used in a function that returns a value.
    win::HKEY Key()
    {
        win::HKEY key = 0;
        EXPECT_EQ(win::RegCreateKeyEx(win::HKEY_CURRENT_USER, "Software\\Brenmar\\Vistrel", 0, nullptr, 0,
                                      win::KEY_ALL_ACCESS, nullptr, &key, nullptr),
                  win::ERROR_SUCCESS);
        return key;
    }
    // Negative numbers are stored as their 32-bit pattern, so -1 becomes ffffffff; Dword turns the
    // pattern back into a signed number.
    void SetDword(const char* name, std::int32_t value)
    {
        win::HKEY key = Key();
        auto data = static_cast<std::uint32_t>(value);
        win::RegSetValueEx(key, name, 0, win::REG_DWORD, reinterpret_cast<const win::BYTE*>(&data), 4);
        win::RegCloseKey(key);
    }
    void SetText(const char* name, const char* text)
    {
        win::HKEY key = Key();
        // The size passed for REG_SZ data counts the terminating NUL, hence the added one.
        win::RegSetValueEx(key, name, 0, win::REG_SZ, reinterpret_cast<const win::BYTE*>(text),
                           static_cast<win::DWORD>(std::strlen(text) + 1));
        win::RegCloseKey(key);
    }
    // The stored value if it is a REG_DWORD.
    std::optional<std::int32_t> Dword(const char* name)
    {
        win::HKEY key = Key();
        // On input size is the room in the buffer, four bytes.
        win::DWORD type = 0, size = 4;
        std::uint32_t data = 0;
        auto rc = win::RegQueryValueEx(key, name, nullptr, &type, reinterpret_cast<win::BYTE*>(&data), &size);
        win::RegCloseKey(key);
        // The type check matters because a short text such as "5" fits into four bytes and could
        // otherwise pass for a number.
        if (rc != win::ERROR_SUCCESS || type != win::REG_DWORD) {
            return std::nullopt;
        }
        return static_cast<std::int32_t>(data);
    }

    fs::path file;
    // Value of the variable before the test; empty if there was none.
    std::string saved;
};

// Constructing the object on an empty store both sets the defaults and writes them. The file is
// read while the object still lives, so the writing cannot have been left to the destructor. The
// store holds hexadecimal: 80 appears as 50, 90 as 5a, 120 as 78 and 100 as 64.
TEST_F(SettingsTest, AFreshStoreGetsTheSevenDefaults)
{
    TInspectorInitialization settings;
    EXPECT_EQ(client::InspectorInitialization(), &settings);
    EXPECT_EQ(settings.DecimalPlaces(), 2);
    TColumnWidths widths{};
    settings.GetColumnWidths(widths);
    EXPECT_EQ(widths, (TColumnWidths{80, 90, 90, 90, 120, 100}));

    const std::string store = Store();
    EXPECT_NE(store.find("[Software\\Brenmar\\Vistrel]"), std::string::npos) << store;
    for (const char* line : {"\"Decimal Places\"=dword:00000002", "\"Column Width: Control\"=dword:00000050",
                             "\"Column Width: Category\"=dword:0000005a", "\"Column Width: Block\"=dword:0000005a",
                             "\"Column Width: Field\"=dword:0000005a", "\"Column Width: Value\"=dword:00000078",
                             "\"Column Width: Description\"=dword:00000064"}) {
        EXPECT_NE(store.find(line), std::string::npos) << line << "\n" << store;
    }
}

// Decimal places are valid from 0 to 16 and widths from 0 upwards; both ends of the first range
// are tried along with their neighbours 17 and -1. A value stored as text is not converted: "5"
// gives the default 2, not 5. Valid values must come through unchanged.
TEST_F(SettingsTest, UnusableValuesTakeTheirDefaultWrittenBack)
{
    struct Case {
        const char* name;
        std::optional<std::int32_t> stored; // nullopt: stored as text
        std::int32_t expected;
    };
    const Case cases[] = {
        {"Decimal Places", 0, 0},
        {"Decimal Places", 16, 16},
        {"Decimal Places", 17, 2},
        {"Decimal Places", -1, 2},
        {"Decimal Places", std::nullopt, 2},
        {"Column Width: Value", 250, 250},
        {"Column Width: Value", 0, 0},
        {"Column Width: Value", -5, 120},
        {"Column Width: Control", std::nullopt, 80},
        {"Column Width: Description", -1, 100},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " " + (c.stored ? std::to_string(*c.stored) : "text"));
        // Without this a value from the previous case would still be in the store.
        fs::remove(file);
        if (c.stored) {
            SetDword(c.name, *c.stored);
        } else {
            SetText(c.name, "5");
        }
        TInspectorInitialization settings;
        TColumnWidths widths{};
        settings.GetColumnWidths(widths);
        const std::string name = c.name;
        // Maps the registry name to its place in the width array: control is 0, value 4 and
        // description, the remaining case, 5.
        const std::int32_t got = name == "Decimal Places"          ? settings.DecimalPlaces()
                                 : name == "Column Width: Value"   ? widths[4]
                                 : name == "Column Width: Control" ? widths[0]
                                                                   : widths[5];
        EXPECT_EQ(got, c.expected);
        // Looks past the object at the store, where an unusable value must already have been
        // replaced, for example 17 by 2.
        EXPECT_EQ(Dword(c.name), c.expected);
    }
}

// The inner block ends the first object's life before the second is made, which stands for a
// restart of the program. Only the store carries the values across.
TEST_F(SettingsTest, StoredValuesAreReadByTheNextRun)
{
    {
        TInspectorInitialization settings;
        settings.StoreDecimalPlaces(5);
        settings.StoreAll(TColumnWidths{1, 2, 3, 4, 5, 6});
        // Written by StoreAll itself, since the object has not been destroyed yet. Field is the
        // fourth width, so it gets 4.
        EXPECT_EQ(Dword("Column Width: Field"), 4);
    }
    // The destructor must withdraw the program-wide pointer, or later callers would reach a dead
    // object.
    EXPECT_EQ(client::InspectorInitialization(), nullptr);
    TInspectorInitialization next;
    EXPECT_EQ(next.DecimalPlaces(), 5);
    TColumnWidths widths{};
    next.GetColumnWidths(widths);
    EXPECT_EQ(widths, (TColumnWidths{1, 2, 3, 4, 5, 6}));
}

// A failed write is handled in two ways: construction stays silent and uses the defaults, while
// the explicit Store calls throw. In both cases the object remains usable.
TEST_F(SettingsTest, AStoreThatRefusesWritesKeepsTheValuesForThisRun)
{
    // The store's folder would have to be made under a plain file.
    std::ofstream(file) << "not a folder";
    ::setenv("QB_REGISTRY_USER", (file / "user.reg").c_str(), 1);
    TInspectorInitialization settings; // defaults, no failure at start
    EXPECT_EQ(settings.DecimalPlaces(), 2);
    EXPECT_THROW(settings.StoreDecimalPlaces(4), vcl::ERegistryException);
    // The new value survives the exception, so a caller that catches it can go on with 4 for the
    // rest of the run.
    EXPECT_EQ(settings.DecimalPlaces(), 4);
    EXPECT_THROW(settings.StoreAll(TColumnWidths{1, 1, 1, 1, 1, 1}), vcl::ERegistryException);
    TColumnWidths widths{};
    settings.GetColumnWidths(widths);
    EXPECT_EQ(widths[0], 1);
}

} // namespace
