/*
 * Builds a KVTSpeechService over three recording folders derived from the bundle path, and
 * forwards `speak` and `stop` to it. The service's audio failures reach the owner through this
 * adapter's `onAudioFailure`, which is read afresh for each report. The destructor cuts that link
 * before it ends the service.
 */
#include "app/adapters/SpeechAdapter.h"

#include "storage/LocalExperienceLibrary.h"

#include <QDir>

#include <utility>

namespace tovrin {

SpeechAdapter::SpeechAdapter(
    const QString& mainBundleURL, KVTSpeechService::LoadAudio loadAudio, KVTSpeechService::MakePlayer makePlayer)
    : service_(std::make_unique<KVTSpeechService>(
        experienceAudioFolders(mainBundleURL), std::move(loadAudio), std::move(makePlayer)))
{
    // The owner sets `onAudioFailure` after construction and may replace it: read it per report.
    service_->onAudioFailure = [this](const std::string& message) {
        if (onAudioFailure) {
            onAudioFailure(message);
        }
    };
}

SpeechAdapter::~SpeechAdapter()
{
    // Nothing reaches the owner while the service winds down.
    service_->onAudioFailure = nullptr;
    // Reset here rather than during member destruction, so the service winds down only after the
    // callback is gone.
    service_.reset();
}

bool SpeechAdapter::speak(const WordDisplay& card)
{
    return service_->speak(card);
}

void SpeechAdapter::stop()
{
    service_->stop();
}

QStringList SpeechAdapter::experienceAudioFolders(const QString& mainBundleURL)
{
    const QDir bundle(mainBundleURL);
    const QString resourceBundle = QString::fromLatin1(LocalExperienceLibrary::resourceBundleName);
    // Relative paths are joined onto the bundle folder. For example, with bundle /opt/A.app and
    // resource bundle R, the result is /opt/A.app/Contents/Resources/ExperienceAudio, then
    // /opt/A.app/R/Contents/Resources/ExperienceAudio, then /opt/A.app/R/ExperienceAudio.
    return {
        bundle.filePath(QStringLiteral("Contents/Resources/ExperienceAudio")),
        bundle.filePath(resourceBundle + QStringLiteral("/Contents/Resources/ExperienceAudio")),
        bundle.filePath(resourceBundle + QStringLiteral("/ExperienceAudio")),
    };
}

} // namespace tovrin
