#pragma once

// The shared scripted link under the names the values tests use.
#include "tests/support/scriptedlink.h"

using testsupport::Bytes;
using testsupport::ScriptedLink;
