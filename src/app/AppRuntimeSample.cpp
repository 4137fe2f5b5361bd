// The built-in sample experience shown before an account has content.

#include "app/AppRuntime.h"

#include <random>

namespace tovrin {

namespace {

// Prefixed to an entry's sourceItemID to form the currentItemID_ used while the sample shows; an
// entry with ID "42" becomes "experience:42", and that full ID is what the pronunciation check and
// the speech stop below compare.
constexpr auto sampleItemPrefix = "experience:";
constexpr auto sampleLibraryTitle = "体验词库";

} // namespace

bool AppRuntime::showLocalExperience(bool flash, bool allowPronunciation)
{
    // With no library, or an empty one, nothing changes and false is returned;
    // advanceLocalExperience makes the same check before moving the index.
    if (!localExperience_ || localExperience_->entries().empty()) {
        return false;
    }
    const auto& entries = localExperience_->entries();
    const auto count = static_cast<std::int64_t>(entries.size());
    // The only writer keeps the index in range; a library read anew could be shorter.
    if (localExperienceIndex_ < 0 || localExperienceIndex_ >= count) {
        localExperienceIndex_ = 0;
    }
    const LocalExperienceLibrary::Entry& entry = entries[static_cast<std::size_t>(localExperienceIndex_)];
    const std::string itemID = sampleItemPrefix + entry.sourceItemID;
    const WordDisplay& card = entry.display;

    // Auto pronunciation needs all four: the caller's permission, the resolved setting, the
    // floating window on and the windows not all hidden.
    const bool enabled = allowPronunciation && settings_.resolvedAutoPlayPronunciation()
        && settings_.floatingWindowEnabled && !allWindowsHidden_;
    const bool pronounce = card.shouldAutoPronounce(currentItemID_, itemID, enabled);
    // Speech stops only when the item changes; showing the same entry again leaves it running.
    if (currentItemID_ != itemID) {
        stopSpeech();
    }

    // Setting contentReady_ and this flag lets the rotation loop's pass reach
    // advanceLocalExperience instead of asking the word feed.
    isShowingLocalExperience_ = true;
    setHasCredential(false);
    setContentReady(true);
    setSyncState(ClientSyncState::ready);
    setLibraryTitle(QString::fromUtf8(sampleLibraryTitle));
    setCurrentPathTitles({libraryTitle_});
    currentLibraryItemID_.reset();
    currentItemID_ = itemID;
    setCurrentWord(card);

    // The full meaning is recorded when the card has one, else the short meaning.
    localExperienceRecentPlayback_.record(
        entry.sourceItemID, card.word, card.phonetic, card.fullMeaning ? *card.fullMeaning : card.meaning);
    setStatusText(QStringLiteral("正在体验，登录后可选择更多词库"));
    wordWindows_->show(card, flash, true);
    if (pronounce) {
        speech().speak(card);
    }
    raisePlaybackSyncToken();
    return true;
}

void AppRuntime::advanceLocalExperience(std::int64_t delta, bool random)
{
    if (!localExperience_ || localExperience_->entries().empty()) {
        return;
    }
    const auto count = static_cast<std::int64_t>(localExperience_->entries().size());
    // With one entry there is nothing else to pick, so the given delta is kept.
    if (random && count != 1) {
        // Never the word on screen again.
        delta = std::uniform_int_distribution<std::int64_t>(1, count - 1)(random_);
    }
    const std::int64_t step = delta % count;
    // Wraps negative steps as well: with 5 entries, index 3 and delta -7, step is -2, (3 - 2) % 5
    // = 1 and (1 + 5) % 5 = 1; a random delta in 1..count-1 never lands on the current index.
    localExperienceIndex_ = ((localExperienceIndex_ + step) % count + count) % count;
    showLocalExperience(true, true);
}

JSONValue AppRuntime::localExperienceHomeData() const
{
    // An empty string goes out as the cover when there is no library or it has no cover.
    const std::optional<std::string>& cover
        = localExperience_ ? localExperience_->coverDataURL() : std::optional<std::string>();
    const std::string title = libraryTitle_.toStdString();
    return JSONValue(JSONValue::Object{
        {"schema_version", 1},
        {"account", JSONValue::Object{{"signed_in", false}}},
        {"shelf",
            JSONValue::Object{{"current_library",
                JSONValue::Object{{"title", title}, {"local_cover_data_url", cover.value_or(std::string())}}}}},
        {"learning",
            JSONValue::Object{{"current_item", JSONValue::Object{{"title", currentWord_.word}}},
                {"path_titles", JSONValue::Array{JSONValue(title)}}}},
        {"client",
            JSONValue::Object{{"local_demo", true}, {"content_ready", contentReady_}, {"paused", settings_.paused},
                {"sync_state", std::string(rawValue(syncState_))}}},
    });
}

} // namespace tovrin
