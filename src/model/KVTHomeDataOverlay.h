#pragma once

#include "model/JSONValue.h"
#include "model/KVTBatchState.h"

#include <optional>

namespace tovrin {

// Writes the client's own view of its learning into the home data that the page reads: the
// library being learned under "shelf" → "current_library" and the batch position under
// "learning".
class KVTHomeDataOverlay {
public:
    KVTHomeDataOverlay() = delete;

    // Title of the library object made when the service's does not describe the batch's library.
    static constexpr const char* placeholderLibraryTitle = "澄屿当前批次";

    // Home data that is no object comes back unchanged. Members other than "shelf" and
    // "learning" are never touched; "learning" is replaced whole.
    static JSONValue apply(JSONValue homeData, const std::optional<KVTBatchState>& batch);
};

} // namespace tovrin
