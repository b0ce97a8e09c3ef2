/*
 * Keeps one process-wide host pointer, unsynchronised and null until set.
 */
#include "server/model/values/valuetablehost.h"

namespace {
ValueTableHost* g_host = nullptr;
}

ValueTableHost* GetValueTableHost() { return g_host; }

void SetValueTableHost(ValueTableHost* host) { g_host = host; }
