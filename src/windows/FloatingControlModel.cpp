/*
 * Implements the model's setters: each stores its value through assign and emits its change signal
 * only when the stored value really differs, so equal writes are silent and views connected to the
 * signals never redraw for nothing.
 */
#include "windows/FloatingControlModel.h"

namespace tovrin {

namespace {

// Stores `value` and reports whether it changed.
template <typename T>
bool assign(T& field, const T& value)
{
    // Uses T's operator==, so writing an equal AppSettings, or an equal string, returns false and
    // no signal is emitted.
    if (field == value) {
        return false;
    }
    field = value;
    return true;
}

} // namespace

FloatingControlModel::FloatingControlModel(QObject* parent)
    : QObject(parent)
{ }

void FloatingControlModel::setTitle(const QString& title)
{
    if (assign(title_, title)) {
        emit titleChanged();
    }
}

void FloatingControlModel::setPhonetic(const QString& phonetic)
{
    if (assign(phonetic_, phonetic)) {
        emit phoneticChanged();
    }
}

void FloatingControlModel::setMeaning(const QString& meaning)
{
    if (assign(meaning_, meaning)) {
        emit meaningChanged();
    }
}

void FloatingControlModel::setCanSpeak(bool canSpeak)
{
    if (assign(canSpeak_, canSpeak)) {
        emit canSpeakChanged();
    }
}

void FloatingControlModel::setCanLookup(bool canLookup)
{
    if (assign(canLookup_, canLookup)) {
        emit canLookupChanged();
    }
}

void FloatingControlModel::setSettings(const AppSettings& settings)
{
    if (assign(settings_, settings)) {
        emit settingsChanged();
    }
}

void FloatingControlModel::setIsExpanded(bool isExpanded)
{
    if (assign(isExpanded_, isExpanded)) {
        emit isExpandedChanged();
    }
}

void FloatingControlModel::setIsFollowVisible(bool isFollowVisible)
{
    if (assign(isFollowVisible_, isFollowVisible)) {
        emit isFollowVisibleChanged();
    }
}

} // namespace tovrin
