#pragma once

// The DDE service the main frame embeds: "OrmixQuorbus" with a topic per connected control.

#include "server/dde/quorbusddeserver.h"

using MainDdeServer = QuorbusDdeServer;
