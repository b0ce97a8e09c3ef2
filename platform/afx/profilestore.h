#pragma once

// An application's profile settings in the registry store (platform/win/registry.h): section S,
// entry E under HKEY_CURRENT_USER\Software\<company>\<application>\S, value E. Numbers are REG_DWORD
// (read back signed); a missing entry, a text where a number is asked for (or the reverse) or an
// unreadable store gives the default. Every read goes to the store, so another process's writes
// are seen. Any thread; not copied between threads while written.

#include <string>

namespace afx {

class CProfileStore {
public:
    CProfileStore(std::string company, std::string application);

    // Software\<company>\<application>
    const std::string& KeyPath() const { return m_key; }

    int GetProfileInt(const std::string& section, const std::string& entry, int defaultValue) const;
    std::string GetProfileString(const std::string& section, const std::string& entry,
                                 const std::string& defaultValue = {}) const;
    // False when the store refuses the write.
    bool WriteProfileInt(const std::string& section, const std::string& entry, int value) const;
    bool WriteProfileString(const std::string& section, const std::string& entry, const std::string& value) const;

private:
    std::string m_key;
};

} // namespace afx
