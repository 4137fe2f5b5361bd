#pragma once

#include "platform/seal/BundleTree.h"

#include <string>

namespace tovrin::platform {

// Opens the folder `name` inside the open folder `parent`, never following a link; throws
// PlatformError when it cannot.
seal::FileDescriptor openFolderAt(int parent, const std::string& name);

// Removes the item at `path` and, for a folder, everything in it, never following a symbolic
// link and giving folders their write bits back first. A missing item is no error; throws
// PlatformError when something cannot be removed.
void removeTree(const std::string& path);

// Removes everything inside the folder at `path`, keeping the folder (as `removeTree`).
void removeContents(const std::string& path);

// Takes the write bits from every folder and file at and below `path` (links untouched).
void makeReadOnly(const std::string& path);

// Flushes a folder's entries to the disk; throws PlatformError when it cannot.
void syncDirectory(const std::string& path);

// The folder part and the last component of an absolute path ("/a/b" gives "/a" and "b").
std::string parentPath(const std::string& path);
std::string lastComponent(const std::string& path);

} // namespace tovrin::platform
