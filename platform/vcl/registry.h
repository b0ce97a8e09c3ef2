#pragma once

// The registry as the component library offers it: one current key under a root, opened by path
// (relative to the current key, or absolute with a leading backslash). Opening fails by returning
// false; reading a value that is missing or of another type raises ERegistryException, as does a
// write the store refuses. The object closes its key when freed. Any thread, one object per thread.

#include "platform/vcl/exception.h"
#include "platform/vcl/object.h"
#include "platform/win/registry.h"

#include <string>

namespace vcl {

class TStringList;

class ERegistryException : public Exception {
public:
    using Exception::Exception;
};

class TRegistry : public TObject {
public:
    TRegistry() = default;
    ~TRegistry() override;

    win::HKEY RootKey() const { return m_root; }
    // Closes the current key.
    void SetRootKey(win::HKEY root);
    win::HKEY CurrentKey() const { return m_current; }
    const std::string& CurrentPath() const { return m_path; }

    // With canCreate the key (and its path) is made when missing.
    bool OpenKey(const std::string& key, bool canCreate);
    bool OpenKeyReadOnly(const std::string& key);
    bool KeyExists(const std::string& key);
    void CloseKey();

    // The current key's sub-keys in enumeration order (the list is emptied first).
    void GetKeyNames(TStringList& names) const;
    bool ValueExists(const std::string& name) const;
    std::string ReadString(const std::string& name) const;
    int ReadInteger(const std::string& name) const;
    void WriteString(const std::string& name, const std::string& value);
    void WriteInteger(const std::string& name, int value);

private:
    bool Open(const std::string& key, bool create, win::DWORD access);

    win::HKEY m_root = win::HKEY_CURRENT_USER;
    win::HKEY m_current = 0;
    std::string m_path;
};

} // namespace vcl
