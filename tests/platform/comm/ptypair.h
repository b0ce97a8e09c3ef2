#pragma once

// The shared pseudo-terminal pair under the name the port tests use.
#include "tests/support/ptypair.h"

using testsupport::PtyPair;
