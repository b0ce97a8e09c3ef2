#pragma once

// The shared child-process launcher under the name the session benchmark uses.
#include "tests/support/childprocess.h"

namespace ddepeer {
using testsupport::ChildProcess;
}
