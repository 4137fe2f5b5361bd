#pragma once

#include "app/ports/Speech.h"

#include <optional>
#include <string>
#include <vector>

namespace tovrin::test {

// Pronunciation that records what was spoken and stopped. With `failWith` set, the next
// `speak` fails with that message (reported through `onAudioFailure` before it answers).
class RecordingSpeech : public Speech {
public:
    bool speak(const WordDisplay& card) override
    {
        spoken.push_back(card.word);
        if (failWith) {
            const std::string message = *std::exchange(failWith, std::nullopt);
            if (onAudioFailure) {
                onAudioFailure(message);
            }
            return false;
        }
        return true;
    }
    void stop() override { ++stops; }

    // A failure reported later, as a playback error would be.
    void reportFailure(const std::string& message)
    {
        if (onAudioFailure) {
            onAudioFailure(message);
        }
    }

    std::optional<std::string> failWith;
    std::vector<std::string> spoken;
    int stops = 0;
};

} // namespace tovrin::test
