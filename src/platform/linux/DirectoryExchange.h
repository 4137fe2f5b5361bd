#pragma once

#include <string>

namespace tovrin::platform {

// Exchanges the two directory entries `first` and `second` in one atomic step
// (renameat2 with RENAME_EXCHANGE), then flushes their parent folders. Throws std::system_error
// when the exchange fails, which then changed nothing; a failed flush is not reported.
void exchangeDirectoryEntries(const std::string& first, const std::string& second);

} // namespace tovrin::platform
