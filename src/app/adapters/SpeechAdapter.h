#pragma once

#include "app/ports/Speech.h"
#include "windows/KVTSpeechService.h"

#include <QString>
#include <QStringList>

#include <memory>

namespace tovrin {

// The runtime's pronunciation through KVTSpeechService: the card's recording from the
// application bundle's "ExperienceAudio" folders, else its recording address, downloaded, played
// on the audio thread into the desktop's sound server. Main thread only; must be destroyed
// before the application object (it ends the audio thread).
class SpeechAdapter : public Speech {
public:
    // `mainBundleURL`: the application bundle folder ("…/Tovrin.app") whose recordings are
    // looked up (see `experienceAudioFolders`). The loader and the player are the program's own
    // unless given.
    explicit SpeechAdapter(const QString& mainBundleURL, KVTSpeechService::LoadAudio loadAudio = {},
        KVTSpeechService::MakePlayer makePlayer = {});
    ~SpeechAdapter() override;
    SpeechAdapter(const SpeechAdapter&) = delete;
    SpeechAdapter& operator=(const SpeechAdapter&) = delete;

    bool speak(const WordDisplay& card) override;
    void stop() override;

    // Where a bundle's recordings lie, in the order the sample words themselves are looked up:
    // the bundle's resources, then the resource bundle "Tovrin_Tovrin.bundle" (its resources,
    // then its top).
    static QStringList experienceAudioFolders(const QString& mainBundleURL);

private:
    std::unique_ptr<KVTSpeechService> service_;
};

} // namespace tovrin
