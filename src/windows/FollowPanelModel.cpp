/*
 * Holds the follow card's displayed state. Each setter compares the new value with the stored one
 * and only on a difference stores it and emits its change signal, so writing the same value again
 * is silent.
 */
#include "windows/FollowPanelModel.h"

namespace tovrin {

FollowPanelModel::FollowPanelModel(QObject* parent)
    : QObject(parent)
{ }

void FollowPanelModel::setWord(const QString& word)
{
    if (word_ == word) {
        return;
    }
    word_ = word;
    emit wordChanged();
}

void FollowPanelModel::setPhonetic(const QString& phonetic)
{
    if (phonetic_ == phonetic) {
        return;
    }
    phonetic_ = phonetic;
    emit phoneticChanged();
}

void FollowPanelModel::setMeaning(const QString& meaning)
{
    if (meaning_ == meaning) {
        return;
    }
    meaning_ = meaning;
    emit meaningChanged();
}

void FollowPanelModel::setMultilineWidth(std::optional<double> width)
{
    if (multilineWidth_ == width) {
        return;
    }
    multilineWidth_ = width;
    emit multilineWidthChanged();
}

void FollowPanelModel::setOpacity(double opacity)
{
    // An exact double comparison, so any change in opacity, however small, emits.
    if (opacity_ == opacity) {
        return;
    }
    opacity_ = opacity;
    emit opacityChanged();
}

void FollowPanelModel::setSettings(const AppSettings& settings)
{
    // Relies on AppSettings equality; when it matches, the card does not lay itself out again for
    // a repeated apply.
    if (settings_ == settings) {
        return;
    }
    settings_ = settings;
    emit settingsChanged();
}

} // namespace tovrin
