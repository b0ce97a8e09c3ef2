#pragma once

// The DDE service the main frame embeds.

#include "server/dde/ddeserver.h"

using MainDdeServer = DdeServer;
