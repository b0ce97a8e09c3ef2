#pragma once

#include "server/model/types/typefactories.h"
#include "server/model/values/modifiablevalue.h"

// The thirty-two numbered factories of the value classes, for the length of one load or store of
// a network definition file.
using ValueFactories = Dynamic::TypeFactories<ReadableValue, ModifiableValue>;
