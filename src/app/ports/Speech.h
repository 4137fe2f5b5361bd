#pragma once

#include "model/WordDisplay.h"

#include <functional>
#include <string>

namespace tovrin {

// Pronunciation of word cards. Main thread only.
class Speech {
public:
    virtual ~Speech() = default;

    // Stops what plays, then plays the card's local recording or its accepted audio address
    // and answers true; answers false when there is nothing to play: silently for a blank
    // word, else after reporting the reason through `onAudioFailure`. A later loading or
    // playback failure is reported the same way, once.
    virtual bool speak(const WordDisplay& card) = 0;
    // Cancels a pending load and stops the current pronunciation; never fails.
    virtual void stop() = 0;

    // A pronunciation failed; the text is the user-visible reason. Called on the main thread.
    std::function<void(const std::string& message)> onAudioFailure;
};

} // namespace tovrin
