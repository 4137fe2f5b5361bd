#pragma once

#include "model/AppSettings.h"

#include <QObject>
#include <QString>

namespace tovrin {

// What the floating control window shows. The word-window controller writes every field; the
// window's view reads them. Each field is a property whose change signal fires only when a
// write really changes the value. Main thread only.
class FloatingControlModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString title READ title WRITE setTitle NOTIFY titleChanged)
    Q_PROPERTY(QString phonetic READ phonetic WRITE setPhonetic NOTIFY phoneticChanged)
    Q_PROPERTY(QString meaning READ meaning WRITE setMeaning NOTIFY meaningChanged)
    Q_PROPERTY(bool canSpeak READ canSpeak WRITE setCanSpeak NOTIFY canSpeakChanged)
    Q_PROPERTY(bool canLookup READ canLookup WRITE setCanLookup NOTIFY canLookupChanged)
    Q_PROPERTY(tovrin::AppSettings settings READ settings WRITE setSettings NOTIFY settingsChanged)
    Q_PROPERTY(bool isExpanded READ isExpanded WRITE setIsExpanded NOTIFY isExpandedChanged)
    Q_PROPERTY(bool isFollowVisible READ isFollowVisible WRITE setIsFollowVisible NOTIFY isFollowVisibleChanged)

public:
    // Empty texts, speak, look-up and expanded off, the follow card visible, default settings.
    explicit FloatingControlModel(QObject* parent = nullptr);

    // The current word, trimmed by the writer.
    const QString& title() const noexcept { return title_; }
    void setTitle(const QString& title);
    // The raw phonetic text of the word.
    const QString& phonetic() const noexcept { return phonetic_; }
    void setPhonetic(const QString& phonetic);
    // The full meaning shown in the expanded window.
    const QString& meaning() const noexcept { return meaning_; }
    void setMeaning(const QString& meaning);
    // Whether the speak button is offered.
    bool canSpeak() const noexcept { return canSpeak_; }
    void setCanSpeak(bool canSpeak);
    // Whether the look-up buttons are enabled.
    bool canLookup() const noexcept { return canLookup_; }
    void setCanLookup(bool canLookup);
    // The window's copy of the user settings.
    const AppSettings& settings() const noexcept { return settings_; }
    void setSettings(const AppSettings& settings);
    // The expanded layout (word, phonetic and scrollable meaning under the controls).
    bool isExpanded() const noexcept { return isExpanded_; }
    void setIsExpanded(bool isExpanded);
    // Whether the follow card is shown (the eye button's state).
    bool isFollowVisible() const noexcept { return isFollowVisible_; }
    void setIsFollowVisible(bool isFollowVisible);

signals:
    void titleChanged();
    void phoneticChanged();
    void meaningChanged();
    void canSpeakChanged();
    void canLookupChanged();
    void settingsChanged();
    void isExpandedChanged();
    void isFollowVisibleChanged();

private:
    QString title_;
    QString phonetic_;
    QString meaning_;
    bool canSpeak_ = false;
    bool canLookup_ = false;
    AppSettings settings_;
    bool isExpanded_ = false;
    bool isFollowVisible_ = true;
};

} // namespace tovrin
