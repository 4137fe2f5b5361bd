/*
 * Records each runtime call to the update service. Checks keep their manual flag in order, and
 * requestDownload and download bump one shared counter. The snapshot always reports an idle state.
 */
#pragma once

#include "app/ports/UpdateService.h"

#include <vector>

namespace tovrin::test {

// An update service that records the runtime's calls.
class RecordingUpdateService : public UpdateService {
public:
    void start() override { ++starts; }
    void invalidateIdentity() override { ++invalidations; }
    void requestCheck(bool manual) override { checks.push_back(manual); }
    void requestDownload() override { ++downloadRequests; }
    QCoro::Task<void> download() override
    {
        ++downloadRequests;
        co_return;
    }
    void dismiss() override { ++dismissals; }
    void handleWake() override { ++wakes; }
    JSONValue snapshotJSON() const override { return JSONValue(JSONValue::Object{{"state", "idle"}}); }

    int starts = 0;
    int invalidations = 0;
    std::vector<bool> checks;
    int downloadRequests = 0;
    int dismissals = 0;
    int wakes = 0;
};

} // namespace tovrin::test
