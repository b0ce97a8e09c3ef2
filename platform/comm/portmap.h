#pragma once

#include <optional>
#include <string>
#include <string_view>

// Where "COMn" lives. A COM port number maps to a device path through the COM-port setting: the
// process's own table (SetComPortPath, used by tests), else the environment variable QB_COMPORTS
// ("3=/dev/pts/4;12=/dev/ttyUSB0", inherited by child processes), else /dev/ttyS(n-1).
// Thread-safe.
namespace comm {

inline constexpr const char* kComPortsVariable = "QB_COMPORTS";

std::string ComPortPath(unsigned number);
// An empty path removes the process's own entry for the number.
void SetComPortPath(unsigned number, std::string path);
void ClearComPortPaths();

// "COMn", "\\.\COMn" (any case) → the port number; anything else → none.
std::optional<unsigned> ParseComName(std::string_view name);
// The device path to open for a name: a COM name is mapped as above, any other name is a path.
std::string ResolveDeviceName(std::string_view name);

} // namespace comm
