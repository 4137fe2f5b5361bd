#pragma once

#include <string>

namespace tovrin::platform {

// Copies the folder at `source` to `destination`, which must not exist yet: folders (0755),
// file contents with their executable bit (0755 or 0644), links as links; never follows a
// link. Every copied file and folder, and the destination's parent folder, is flushed to the
// disk before it returns. Throws PlatformError; a failed copy removes what it made.
void copyTree(const std::string& source, const std::string& destination);

} // namespace tovrin::platform
