// Every test of this program runs on an X server of its own, with the application on it.

#include "fakes/PrivateDesktop.h"

namespace {

[[maybe_unused]] const auto* const privateDesktop
    = testing::AddGlobalTestEnvironment(new tovrin::test::PrivateDesktopEnvironment);

} // namespace
