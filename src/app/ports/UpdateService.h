#pragma once

#include "model/JSONValue.h"

#include <qcoro/qcorotask.h>

namespace tovrin {

// The client's self-update service as the runtime and the pages drive it. Main thread only.
class UpdateService {
public:
    virtual ~UpdateService() = default;

    // Starts the update scheduler once; nothing while it runs.
    virtual void start() = 0;
    // Forgets whose check this was: raises the generation, cancels the running check and
    // download, forgets the last check and the offer; idle with an empty message.
    virtual void invalidateIdentity() = 0;
    // Starts a check unless one is busy.
    virtual void requestCheck(bool manual) = 0;
    // Starts download and installation of the offer unless busy or without one; returns at once.
    virtual void requestDownload() = 0;
    // Awaits the whole download, verification and installation attempt of the offer.
    virtual QCoro::Task<void> download() = 0;
    // Skips the offered version from now on (when not busy and an offer exists).
    virtual void dismiss() = 0;
    // The machine woke up: a check when one is due.
    virtual void handleWake() = 0;
    // The update state for the pages: "current_version", "target_version", "state",
    // "message", "downloaded_bytes", "total_bytes", "ignored".
    virtual JSONValue snapshotJSON() const = 0;
};

} // namespace tovrin
