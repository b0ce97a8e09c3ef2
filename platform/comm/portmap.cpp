/*
 * Turns COM names into device paths. ResolveDeviceName parses the name and asks ComPortPath, which
 * tries the paths set in the process, then the environment, then a numbered default; g_mutex
 * guards the set paths.
 */
#include "platform/comm/portmap.h"

#include <cctype>
#include <cstdlib>
#include <map>
#include <mutex>

namespace comm {

namespace {

std::mutex g_mutex;
std::map<unsigned, std::string> g_paths;

// Nine digits at most keep the value below 1000000000, so it cannot overflow. Zero, signs and
// spaces are refused; leading zeros pass, so 007 gives 7.
std::optional<unsigned> ParseNumber(std::string_view s)
{
    if (s.empty() || s.size() > 9)
        return std::nullopt;
    unsigned n = 0;
    for (char c : s) {
        if (c < '0' || c > '9')
            return std::nullopt;
        n = n * 10 + static_cast<unsigned>(c - '0');
    }
    if (n == 0)
        return std::nullopt;
    return n;
}

// Entries look like 3=/dev/ttyUSB0;4=/dev/ttyACM0, with a bare number before the sign. Malformed
// entries and empty paths are skipped, and the first match wins.
std::optional<std::string> FromEnvironment(unsigned number)
{
    const char* value = std::getenv(kComPortsVariable);
    if (!value)
        return std::nullopt;
    std::string_view rest(value);
    while (!rest.empty()) {
        const std::size_t end = rest.find(';');
        std::string_view entry = rest.substr(0, end);
        rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end + 1);
        const std::size_t eq = entry.find('=');
        if (eq == std::string_view::npos)
            continue;
        if (ParseNumber(entry.substr(0, eq)) == number && eq + 1 < entry.size())
            return std::string(entry.substr(eq + 1));
    }
    return std::nullopt;
}

} // namespace

std::string ComPortPath(unsigned number)
{
    {
        std::lock_guard lock(g_mutex);
        if (auto it = g_paths.find(number); it != g_paths.end())
            return it->second;
    }
    if (auto path = FromEnvironment(number))
        return *path;
    // COM names count from 1 and these devices from 0, so COM1 becomes /dev/ttyS0.
    return "/dev/ttyS" + std::to_string(number == 0 ? 0 : number - 1);
}

void SetComPortPath(unsigned number, std::string path)
{
    std::lock_guard lock(g_mutex);
    if (path.empty())
        g_paths.erase(number);
    else
        g_paths[number] = std::move(path);
}

void ClearComPortPaths()
{
    std::lock_guard lock(g_mutex);
    g_paths.clear();
}

// Ignores case and an optional device prefix. The whole rest must be a number, so COM1x is no COM
// name and ResolveDeviceName passes it on unchanged as a path.
std::optional<unsigned> ParseComName(std::string_view name)
{
    if (name.starts_with("\\\\.\\"))
        name.remove_prefix(4);
    if (name.size() < 4)
        return std::nullopt;
    for (std::size_t i = 0; i < 3; ++i)
        if (std::toupper(static_cast<unsigned char>(name[i])) != "COM"[i])
            return std::nullopt;
    return ParseNumber(name.substr(3));
}

std::string ResolveDeviceName(std::string_view name)
{
    if (auto n = ParseComName(name))
        return ComPortPath(*n);
    return std::string(name);
}

} // namespace comm
