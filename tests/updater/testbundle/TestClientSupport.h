#pragma once

#include <sys/types.h>

#include <string>

// What both test clients (the installer's and the self-update's) share.
namespace tovrin::test {

// Writes all of `bytes` to the descriptor, going on after interruptions; false on an error.
bool writeAll(int descriptor, const std::string& bytes);
// Writes `contents` to `temporary` with `mode`, flushes it to the disk and renames it to `path`.
bool writeFileAtomically(
    const std::string& path, const std::string& temporary, const std::string& contents, mode_t mode);

// What a test client does when started without arguments (as the installer relaunches it):
// leaves the marker "tovrin-test-client.<pid>" holding `program` beside `bundle`, written
// atomically, and runs until SIGTERM or SIGINT. Answers the exit status: 0, or 3 when the
// marker could not be written.
int runMarkedUntilEnded(const std::string& program, const std::string& bundle);

} // namespace tovrin::test
