#pragma once

// The whole window layer in one include.

#include "platform/win/message.h"
#include "platform/win/process.h"
#include "platform/win/sync.h"
#include "platform/win/tick.h"
#include "platform/win/types.h"
#include "platform/win/window.h"
