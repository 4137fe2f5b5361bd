// Every test of this program runs on an X server of its own, with the application on it.

#include "fakes/PrivateDisplayEnvironment.h"

namespace {

[[maybe_unused]] const auto* const privateDisplay
    = testing::AddGlobalTestEnvironment(new tovrin::test::PrivateDisplayEnvironment);

} // namespace
