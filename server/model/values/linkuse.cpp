/*
 * Thin forwards that let callers reach these connection fields with only a forward declaration of
 * Connection.
 */
#include "server/model/values/linkuse.h"

#include "server/link/net/connection.h"

std::uint32_t GetConnectionTimeOut(const Connection* connection) { return connection->GetTimeOut(); }

void SetConnectionTimeOut(Connection* connection, std::uint32_t ms) { connection->SetTimeOut(ms); }

std::string ConnectionSuffix(Connection* connection)
{
    // Without a connection the suffix is empty.
    if (!connection)
        return {};
    return connection->GetName();
}
