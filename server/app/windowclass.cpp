/*
 * Keeps a process-wide set of lower-cased names behind three functions, so "Main" and "MAIN" count
 * as one entry.
 */
#include "server/app/windowclass.h"

#include <algorithm>
#include <cctype>
#include <set>

namespace {

std::string Lower(std::string s)
{
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

std::set<std::string>& Registered()
{
    static std::set<std::string> names;
    return names;
}

} // namespace

// An empty name is refused; insert's second is false for a name already held.
bool RegisterWindowClass(const std::string& name) { return !name.empty() && Registered().insert(Lower(name)).second; }

bool UnregisterWindowClass(const std::string& name) { return Registered().erase(Lower(name)) != 0; }

bool IsWindowClassRegistered(const std::string& name) { return Registered().count(Lower(name)) != 0; }
