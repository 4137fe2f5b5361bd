#pragma once

#include "BuildSettings.h"
#include "update/ClientUpdateDownloadPolicy.h"

#include <string>

namespace tovrin::test {

// The path every release of this platform and architecture lies under.
inline const std::string releasePrefix = "/desktop/releases/" TOVRIN_PLATFORM "/" TOVRIN_ARCH "/";

// A production host of the releases.
inline std::string releaseHost()
{
    return *ClientUpdateDownloadPolicy::productionHosts().begin();
}

} // namespace tovrin::test
