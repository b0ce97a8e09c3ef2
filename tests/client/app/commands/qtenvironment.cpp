// One widget application (with the message pump) for the whole test binary.
#include "tests/support/qtapplication.h"

namespace {

const auto* g_env = testing::AddGlobalTestEnvironment(new testsupport::QtApplication(true));

} // namespace
