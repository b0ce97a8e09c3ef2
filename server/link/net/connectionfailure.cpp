/*
 * Keeps one non-owning, unsynchronised pointer for the process; setting null clears it.
 */
#include "server/link/net/connectionfailure.h"

namespace {
ConnectionFailureSink* g_sink = nullptr;
}

ConnectionFailureSink* GetConnectionFailureSink() { return g_sink; }

void SetConnectionFailureSink(ConnectionFailureSink* sink) { g_sink = sink; }
