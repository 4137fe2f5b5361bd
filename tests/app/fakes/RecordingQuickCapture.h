/*
 * Records how the runtime drives quick capture: each applied sensitivity in order, the started
 * flag, and counts of monitor updates and stops.
 */
#pragma once

#include "app/ports/QuickCapture.h"

#include <vector>

namespace tovrin::test {

// Quick capture that records how the runtime drives it.
class RecordingQuickCapture : public QuickCapture {
public:
    void apply(KVTShakeSensitivity sensitivity) override { sensitivities.push_back(sensitivity); }
    void setStarted(bool isStarted) override { started = isStarted; }
    void updateEventMonitors() override { ++monitorUpdates; }
    void stop() override
    {
        // Stopping also clears the started flag.
        started = false;
        ++stops;
    }

    std::vector<KVTShakeSensitivity> sensitivities;
    bool started = false;
    int monitorUpdates = 0;
    int stops = 0;
};

} // namespace tovrin::test
