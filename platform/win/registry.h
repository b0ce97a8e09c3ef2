#pragma once

// The registry: two stores of keys and values, each a text file of our own format.
//   HKEY_CURRENT_USER   $QB_REGISTRY_USER, else $XDG_CONFIG_HOME/quorbus/user.reg
//                       (XDG_CONFIG_HOME defaults to ~/.config)
//   HKEY_LOCAL_MACHINE  $QB_REGISTRY_MACHINE, else /etc/xdg/quorbus/machine.reg
// A file is a list of sections; a section names a key by its path from the root and holds its
// values:
//   [SOFTWARE\Brenmar\DDE Servers\OrmixQuorbus]
//   @="/usr/local/bin/quorbus"            the default value (REG_SZ)
//   "Left"=dword:00000075                 REG_DWORD, eight hex digits
// In a text, \\ \" \n \r stand for backslash, quote, line feed and carriage return. Key and value
// names ignore case; a key named in several sections (in any spelling) is one key whose values add
// up, a later value replacing an earlier one of the same name; a section also makes the keys on its
// path. Sub-keys enumerate in the order they first appear. Lines that are none of these (comments,
// garbage) are skipped when reading and kept when writing.
//
// Every call reads the file anew, so another process's change is seen at once. A change takes a
// lock (flock on "<file>.lock"), re-reads the file, edits it and replaces it with rename, so
// readers see the old or the new file whole and concurrent writers never lose each other's lines.
// Any thread may call; handles are process-wide and never given out twice.

#include "platform/win/types.h"

#include <string>

namespace win {

using HKEY = std::uint32_t;
using LSTATUS = LONG;

inline constexpr HKEY HKEY_CURRENT_USER = 0x80000001u;
inline constexpr HKEY HKEY_LOCAL_MACHINE = 0x80000002u;

inline constexpr LSTATUS ERROR_SUCCESS = 0;
inline constexpr LSTATUS ERROR_FILE_NOT_FOUND = 2;
inline constexpr LSTATUS ERROR_ACCESS_DENIED = 5;
inline constexpr LSTATUS ERROR_INVALID_HANDLE = 6;
inline constexpr LSTATUS ERROR_BAD_NETPATH = 53;
inline constexpr LSTATUS ERROR_INVALID_PARAMETER = 87;
inline constexpr LSTATUS ERROR_MORE_DATA = 234;
inline constexpr LSTATUS ERROR_NO_MORE_ITEMS = 259;
inline constexpr LSTATUS ERROR_WRITE_FAULT = 29;

inline constexpr DWORD REG_NONE = 0;
inline constexpr DWORD REG_SZ = 1;
inline constexpr DWORD REG_DWORD = 4;

inline constexpr DWORD KEY_QUERY_VALUE = 0x0001;
inline constexpr DWORD KEY_SET_VALUE = 0x0002;
inline constexpr DWORD KEY_CREATE_SUB_KEY = 0x0004;
inline constexpr DWORD KEY_ENUMERATE_SUB_KEYS = 0x0008;
inline constexpr DWORD KEY_READ = 0x20019;
inline constexpr DWORD KEY_WRITE = 0x20006;
inline constexpr DWORD KEY_ALL_ACCESS = 0xF003F;

inline constexpr DWORD REG_OPTION_NON_VOLATILE = 0;
inline constexpr DWORD REG_CREATED_NEW_KEY = 1;
inline constexpr DWORD REG_OPENED_EXISTING_KEY = 2;

// The file that holds a root's store, as the environment names it now; empty for another handle.
std::string RegistryFilePath(HKEY root);

// A root of this machine (machine null or empty); ERROR_BAD_NETPATH for any other machine.
// The handle must be closed.
LSTATUS RegConnectRegistry(const char* machine, HKEY root, HKEY* result);
// ERROR_FILE_NOT_FOUND when the key is not in the store. An empty or null subKey opens key itself.
LSTATUS RegOpenKeyEx(HKEY key, const char* subKey, DWORD options, DWORD access, HKEY* result);
// Opens the key, making it (and the keys on its path) when missing; disposition may be null.
LSTATUS RegCreateKeyEx(HKEY key, const char* subKey, DWORD reserved, const char* keyClass, DWORD options, DWORD access,
                       void* security, HKEY* result, DWORD* disposition);
// The sub-key at index: its name (NUL-terminated) in name, its length without the NUL in
// *nameSize. ERROR_MORE_DATA when *nameSize (in characters, NUL included) is too small,
// ERROR_NO_MORE_ITEMS past the last. The class is always empty.
LSTATUS RegEnumKeyEx(HKEY key, DWORD index, char* name, DWORD* nameSize, DWORD* reserved = nullptr,
                     char* keyClass = nullptr, DWORD* classSize = nullptr, void* lastWrite = nullptr);
// A value (null or empty name: the default value). type and data may be null; *dataSize is the
// room in data and becomes the size of the value (a text counts its NUL); ERROR_MORE_DATA when the
// room is too small, ERROR_FILE_NOT_FOUND for a missing value.
LSTATUS RegQueryValueEx(HKEY key, const char* valueName, DWORD* reserved, DWORD* type, BYTE* data, DWORD* dataSize);
// REG_SZ (the text up to its first NUL or the size) or REG_DWORD (size 4); other types
// ERROR_INVALID_PARAMETER. Needs KEY_SET_VALUE on the handle.
LSTATUS RegSetValueEx(HKEY key, const char* valueName, DWORD reserved, DWORD type, const BYTE* data, DWORD dataSize);
LSTATUS RegCloseKey(HKEY key);

} // namespace win
