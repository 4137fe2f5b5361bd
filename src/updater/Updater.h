#pragma once

#include "updater/UpdaterEnvironment.h"

#include <string>
#include <vector>

namespace tovrin {

// One run of the update installer with its command line (the program's path and the path of
// "request.json" in the staging folder): verifies the request, the installed bundle, the
// package and the staged copy, writes "READY", waits for "INSTALL" and the client's exit,
// exchanges the bundles, starts the new client, waits until it runs and removes the staging
// folder. Returns the exit status: 0 after a complete installation, 1 after any failure
// (which writes "FAILED" and, once the client authorised the installation, shows the alert).
int runUpdater(const std::vector<std::string>& arguments, UpdaterEnvironment& environment);

} // namespace tovrin
