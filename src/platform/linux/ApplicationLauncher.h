#pragma once

#include <sys/types.h>

#include <string>

namespace tovrin::platform {

// Starts the bundle's program "Contents/MacOS/Tovrin" with no arguments in a session of its
// own, its standard streams on /dev/null, no other descriptor inherited, every signal at its
// default and none blocked; the environment is inherited. Returns its process id; throws
// PlatformError when it cannot start.
pid_t launchApplication(const std::string& bundlePath);

} // namespace tovrin::platform
