#pragma once

#include "model/PlaybackSnapshot.h"

#include <qcoro/qcorotask.h>

namespace tovrin {

class WordFeedService;

// The word feed's logout of the account on this computer (`logoutCurrentAccount`). Until the
// feed defines that operation, a stand-in answers the feed's current snapshot as it stands, so
// the runtime's own signed-out state is what the user sees; the build switches to the feed's
// operation as soon as it exists (see CMakeLists.txt).
QCoro::Task<PlaybackSnapshot> logoutFeedAccount(WordFeedService& feed);

} // namespace tovrin
