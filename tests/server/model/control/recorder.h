#pragma once

// The shared recorders under the names the control tests use.
#include "tests/support/recorders.h"

using ResultRecorder = testsupport::FunctionRecorder;
using Call = testsupport::Result;
