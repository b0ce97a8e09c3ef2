#pragma once

// The shared scripted link under the name the control tests use.
#include "tests/support/scriptedlink.h"

using testsupport::ScriptedLink;
