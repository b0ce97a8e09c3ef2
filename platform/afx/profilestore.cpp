/*
 * Reads and writes single values under one per-user registry key. Each call opens the section's
 * key anew and closes it on return, so no handle outlives a call. Reads open the key without
 * creating it, so asking for a setting leaves no empty section behind, while writes create the
 * path on demand. Both kinds of read check the stored type as well as the status, and fall back to
 * the caller's default if either is wrong.
 */
#include "platform/afx/profilestore.h"

#include "platform/win/registry.h"

#include <cstring>
#include <vector>

namespace afx {

namespace {

// An open key that closes itself; 0 when it could not be opened.
class Key {
public:
    Key(const std::string& path, bool create)
    {
        const win::LSTATUS s = create
                                   ? win::RegCreateKeyEx(win::HKEY_CURRENT_USER, path.c_str(), 0, nullptr,
                                                         win::REG_OPTION_NON_VOLATILE, win::KEY_WRITE | win::KEY_READ,
                                                         nullptr, &m_key, nullptr)
                                   : win::RegOpenKeyEx(win::HKEY_CURRENT_USER, path.c_str(), 0, win::KEY_READ, &m_key);
        // Zero is the one failure mark that the destructor and the callers of Get() test.
        if (s != win::ERROR_SUCCESS)
            m_key = 0;
    }
    ~Key()
    {
        if (m_key)
            win::RegCloseKey(m_key);
    }
    // A copy would close the same handle a second time.
    Key(const Key&) = delete;
    Key& operator=(const Key&) = delete;
    win::HKEY Get() const { return m_key; }

private:
    win::HKEY m_key = 0;
};

} // namespace

CProfileStore::CProfileStore(std::string company, std::string application)
    : m_key("Software\\" + company + "\\" + application)
{
}

int CProfileStore::GetProfileInt(const std::string& section, const std::string& entry, int defaultValue) const
{
    Key key(m_key + "\\" + section, false);
    if (!key.Get())
        return defaultValue;
    win::DWORD type = 0;
    win::DWORD value = 0;
    // Goes in as the room available in value, so longer data makes the query fail and gives the
    // default.
    win::DWORD size = sizeof value;
    if (win::RegQueryValueEx(key.Get(), entry.c_str(), nullptr, &type, reinterpret_cast<win::BYTE*>(&value), &size) !=
            win::ERROR_SUCCESS ||
        type != win::REG_DWORD)
        return defaultValue;
    // -1 is stored as 4294967295 and comes back as -1 through this cast.
    return static_cast<int>(value);
}

std::string CProfileStore::GetProfileString(const std::string& section, const std::string& entry,
                                            const std::string& defaultValue) const
{
    Key key(m_key + "\\" + section, false);
    if (!key.Get())
        return defaultValue;
    win::DWORD type = 0;
    win::DWORD size = 0;
    // Without a buffer the query gives only the type and the byte count, which sizes the buffer
    // for the second query.
    if (win::RegQueryValueEx(key.Get(), entry.c_str(), nullptr, &type, nullptr, &size) != win::ERROR_SUCCESS ||
        type != win::REG_SZ)
        return defaultValue;
    std::vector<win::BYTE> data(size);
    // Another process may change the value between the two queries, so status and type are tested
    // again.
    if (win::RegQueryValueEx(key.Get(), entry.c_str(), nullptr, &type, data.data(), &size) != win::ERROR_SUCCESS ||
        type != win::REG_SZ)
        return defaultValue;
    const char* text = reinterpret_cast<const char*>(data.data());
    // The byte count normally includes the ending zero, but a stored text may lack one. "abc"
    // written by WriteProfileString takes 4 bytes and gives 3 characters here.
    return std::string(text, ::strnlen(text, size));
}

bool CProfileStore::WriteProfileInt(const std::string& section, const std::string& entry, int value) const
{
    Key key(m_key + "\\" + section, true);
    const auto n = static_cast<win::DWORD>(value);
    return key.Get() && win::RegSetValueEx(key.Get(), entry.c_str(), 0, win::REG_DWORD,
                                           reinterpret_cast<const win::BYTE*>(&n), sizeof n) == win::ERROR_SUCCESS;
}

bool CProfileStore::WriteProfileString(const std::string& section, const std::string& entry,
                                       const std::string& value) const
{
    Key key(m_key + "\\" + section, true);
    // The ending zero is stored too, so an empty text takes one byte and later reads back as
    // empty, not as the default.
    return key.Get() && win::RegSetValueEx(key.Get(), entry.c_str(), 0, win::REG_SZ,
                                           reinterpret_cast<const win::BYTE*>(value.c_str()),
                                           static_cast<win::DWORD>(value.size() + 1)) == win::ERROR_SUCCESS;
}

} // namespace afx
