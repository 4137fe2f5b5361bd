#pragma once

#include <string>

namespace tovrin {

// The absolute path with "." and ".." parts and repeated or trailing "/" removed, by text
// alone ("/a/./b/../c/" gives "/a/c"; ".." at the root stays at the root). A relative path
// gives the empty text.
std::string standardizedPath(const std::string& path);

// The absolute path with every symbolic link on it resolved, read as the kernel reads it
// ("a/link/.." is the parent of the link's target). Where a part does not exist, the rest is
// taken as text and standardized, so a path that is yet to be made can be resolved. Throws
// std::system_error when a part cannot be read, a part that is no folder is passed through, or
// links loop; returns the empty text for a relative path.
std::string resolvedPath(const std::string& path);

} // namespace tovrin
