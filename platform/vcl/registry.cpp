/*
 * Keeps one open key handle together with its path, and reads, writes and enumerates through that
 * handle. Both public open methods go through Open, which replaces handle and path as a pair once
 * the new key is open. The value methods work on the current key, so one has to be opened first:
 * without it ValueExists answers false and GetKeyNames gives an empty list, while reads and writes
 * throw through Fail. Changing the root or destroying the object closes the key.
 */
#include "platform/vcl/registry.h"

#include "platform/vcl/stringlist.h"

#include <cstring>
#include <vector>

namespace vcl {

namespace {

[[noreturn]] void Fail(const std::string& text) { throw ERegistryException(text); }

} // namespace

TRegistry::~TRegistry() { CloseKey(); }

void TRegistry::SetRootKey(win::HKEY root)
{
    // The open key and its path belong to the old root, so both go before the root changes.
    CloseKey();
    m_root = root;
}

void TRegistry::CloseKey()
{
    // Zero means no key is open, so a second call closes nothing.
    if (m_current) {
        win::RegCloseKey(m_current);
    }
    m_current = 0;
    m_path.clear();
}

bool TRegistry::Open(const std::string& key, bool create, win::DWORD access)
{
    bool absolute = !key.empty() && key[0] == '\\';
    std::string rel = absolute ? key.substr(1) : key;
    win::HKEY base = (absolute || !m_current) ? m_root : m_current;
    // With "Software" open, "App" becomes "Software\App", while "\App" starts again from the root
    // and becomes "App". An empty relative key keeps the current path.
    std::string path = (absolute || !m_current || m_path.empty()) ? rel : (rel.empty() ? m_path : m_path + "\\" + rel);
    win::HKEY result = 0;
    win::LSTATUS status = create ? win::RegCreateKeyEx(base, rel.c_str(), 0, nullptr, win::REG_OPTION_NON_VOLATILE,
                                                       access, nullptr, &result, nullptr)
                                 : win::RegOpenKeyEx(base, rel.c_str(), 0, access, &result);
    if (status != win::ERROR_SUCCESS) {
        return false;
    }
    // The old key is closed this late because base may be that very handle; it also means a failed
    // open leaves the current key and path untouched.
    CloseKey();
    m_current = result;
    m_path = path;
    return true;
}

bool TRegistry::OpenKey(const std::string& key, bool canCreate) { return Open(key, canCreate, win::KEY_ALL_ACCESS); }

bool TRegistry::OpenKeyReadOnly(const std::string& key) { return Open(key, false, win::KEY_READ); }

bool TRegistry::KeyExists(const std::string& key)
{
    // Resolves the key as Open does, but probes with a handle of its own, so the current key stays
    // as it is.
    bool absolute = !key.empty() && key[0] == '\\';
    win::HKEY base = (absolute || !m_current) ? m_root : m_current;
    win::HKEY result = 0;
    if (win::RegOpenKeyEx(base, absolute ? key.c_str() + 1 : key.c_str(), 0, win::KEY_READ, &result) !=
        win::ERROR_SUCCESS) {
        return false;
    }
    win::RegCloseKey(result);
    return true;
}

void TRegistry::GetKeyNames(TStringList& names) const
{
    names.Clear();
    if (!m_current) {
        return;
    }
    std::vector<char> buffer(256);
    for (win::DWORD index = 0;; ++index) {
        // The call takes the buffer's room in size and returns the name's length there, so it is
        // set again on each pass.
        win::DWORD size = static_cast<win::DWORD>(buffer.size());
        win::LSTATUS status = win::RegEnumKeyEx(m_current, index, buffer.data(), &size);
        if (status == win::ERROR_MORE_DATA) {
            buffer.resize(buffer.size() * 2);
            // Cancels the loop's increment so the same sub-key is asked for again with the larger
            // buffer. At index 0 the unsigned value wraps round and the increment brings it back
            // to 0.
            --index;
            continue;
        }
        if (status != win::ERROR_SUCCESS) {
            return;
        }
        names.Add(std::string(buffer.data(), size));
    }
}

bool TRegistry::ValueExists(const std::string& name) const
{
    win::DWORD size = 0;
    // Passing no data buffer asks for the size alone, so a value of whatever type counts as
    // existing.
    return m_current &&
           win::RegQueryValueEx(m_current, name.c_str(), nullptr, nullptr, nullptr, &size) == win::ERROR_SUCCESS;
}

std::string TRegistry::ReadString(const std::string& name) const
{
    win::DWORD type = 0;
    win::DWORD size = 0;
    if (!m_current ||
        win::RegQueryValueEx(m_current, name.c_str(), nullptr, &type, nullptr, &size) != win::ERROR_SUCCESS) {
        Fail("Invalid data type for '" + name + "'");
    }
    if (type != win::REG_SZ) {
        Fail("Invalid data type for '" + name + "'");
    }
    // The spare byte leaves room for a terminator even if the stored text has none.
    std::vector<win::BYTE> data(size + 1);
    win::DWORD room = size;
    // The type is checked again because the value may have been replaced since its size was asked.
    if (win::RegQueryValueEx(m_current, name.c_str(), nullptr, &type, data.data(), &room) != win::ERROR_SUCCESS ||
        type != win::REG_SZ) {
        Fail("Invalid data type for '" + name + "'");
    }
    data[room] = 0;
    // Building from a C string ends the text at its first zero byte, which also drops the stored
    // terminator.
    return std::string(reinterpret_cast<const char*>(data.data()));
}

int TRegistry::ReadInteger(const std::string& name) const
{
    win::DWORD type = 0;
    win::DWORD value = 0;
    win::DWORD size = sizeof value;
    if (!m_current ||
        win::RegQueryValueEx(m_current, name.c_str(), nullptr, &type, reinterpret_cast<win::BYTE*>(&value), &size) !=
            win::ERROR_SUCCESS ||
        type != win::REG_DWORD) {
        Fail("Invalid data type for '" + name + "'");
    }
    return static_cast<int>(value);
}

void TRegistry::WriteString(const std::string& name, const std::string& value)
{
    if (!m_current ||
        win::RegSetValueEx(m_current, name.c_str(), 0, win::REG_SZ, reinterpret_cast<const win::BYTE*>(value.c_str()),
                           static_cast<win::DWORD>(value.size() + 1)) != win::ERROR_SUCCESS) {
        Fail("Failed to set data for '" + name + "'");
    }
}

void TRegistry::WriteInteger(const std::string& name, int value)
{
    // The bits are stored unchanged, so -1 is written as 0xFFFFFFFF and ReadInteger casts it back
    // to -1.
    auto v = static_cast<win::DWORD>(value);
    if (!m_current || win::RegSetValueEx(m_current, name.c_str(), 0, win::REG_DWORD,
                                         reinterpret_cast<const win::BYTE*>(&v), sizeof v) != win::ERROR_SUCCESS) {
        Fail("Failed to set data for '" + name + "'");
    }
}

} // namespace vcl
