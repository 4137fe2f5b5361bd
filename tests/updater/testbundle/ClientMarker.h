#pragma once

#include <string>

namespace tovrin::test {

// What a test client does when started without arguments (as the installer relaunches it):
// leaves the marker "tovrin-test-client.<pid>" holding `program` beside `bundle`, written
// atomically, and runs until SIGTERM or SIGINT. Answers the exit status: 0, or 3 when the
// marker could not be written.
int runMarkedUntilEnded(const std::string& program, const std::string& bundle);

} // namespace tovrin::test
