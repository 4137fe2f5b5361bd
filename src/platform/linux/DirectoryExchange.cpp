#include "platform/linux/DirectoryExchange.h"

#include "platform/linux/FileTree.h"
#include "platform/linux/PlatformError.h"

#include <fcntl.h>
#include <stdio.h>

#include <cerrno>
#include <system_error>

namespace tovrin::platform {

void exchangeDirectoryEntries(const std::string& first, const std::string& second)
{
    if (::renameat2(AT_FDCWD, first.c_str(), AT_FDCWD, second.c_str(), RENAME_EXCHANGE) != 0) {
        throw std::system_error(errno, std::generic_category(), "cannot exchange " + first + " and " + second);
    }
    // The exchange is done; flushing makes it survive a power cut, and a failure to flush
    // cannot undo it.
    for (const auto& folder : {parentPath(first), parentPath(second)}) {
        try {
            syncDirectory(folder);
        } catch (const PlatformError&) { }
    }
}

} // namespace tovrin::platform
