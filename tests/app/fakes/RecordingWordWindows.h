#pragma once

#include "app/ports/WordWindows.h"

#include <vector>

namespace tovrin::test {

// Word windows that record what the runtime asked of them; the test presses their buttons by
// calling the callbacks.
class RecordingWordWindows : public WordWindows {
public:
    struct Shown {
        WordDisplay card;
        bool flash = false;
        bool canLookup = false;
    };

    void apply(const AppSettings& settings) override { applied.push_back(settings); }
    void setTemporarilyHidden(bool hidden) override
    {
        hiddenCalls.push_back(hidden);
        temporarilyHidden = hidden;
    }
    void show(const WordDisplay& card, bool flash, bool canLookup) override
    {
        shown.push_back({card, flash, canLookup});
    }
    void updateVisibility() override { ++visibilityUpdates; }

    std::vector<AppSettings> applied;
    std::vector<bool> hiddenCalls;
    bool temporarilyHidden = false;
    std::vector<Shown> shown;
    int visibilityUpdates = 0;
};

} // namespace tovrin::test
