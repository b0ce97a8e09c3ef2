#pragma once

#include <cstdint>
#include <string>

class Connection;

// The few connection fields the values read and change.
std::uint32_t GetConnectionTimeOut(const Connection* connection);
void SetConnectionTimeOut(Connection* connection, std::uint32_t ms);
// The connection's display suffix: empty point-to-point, "[3]" on multidrop address 3.
std::string ConnectionSuffix(Connection* connection);
