#pragma once

#include "model/AppSettings.h"

#include <QObject>
#include <QString>

#include <optional>

namespace tovrin {

// What the follow card shows. The word-window controller writes every field (opacity through
// the card's opacity controller); the card's view reads them. Each field is a property whose
// change signal fires only when a write really changes the value. Main thread only.
class FollowPanelModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString word READ word WRITE setWord NOTIFY wordChanged)
    Q_PROPERTY(QString phonetic READ phonetic WRITE setPhonetic NOTIFY phoneticChanged)
    Q_PROPERTY(QString meaning READ meaning WRITE setMeaning NOTIFY meaningChanged)
    Q_PROPERTY(
        std::optional<double> multilineWidth READ multilineWidth WRITE setMultilineWidth NOTIFY multilineWidthChanged)
    Q_PROPERTY(double opacity READ opacity WRITE setOpacity NOTIFY opacityChanged)
    Q_PROPERTY(tovrin::AppSettings settings READ settings WRITE setSettings NOTIFY settingsChanged)

public:
    // Empty texts, no multi-line width, opacity 1 and the default settings.
    explicit FollowPanelModel(QObject* parent = nullptr);

    // The current word, trimmed by the writer.
    const QString& word() const noexcept { return word_; }
    void setWord(const QString& word);
    // The raw phonetic text of the word (the card brackets it).
    const QString& phonetic() const noexcept { return phonetic_; }
    void setPhonetic(const QString& phonetic);
    // The meaning for the current layout.
    const QString& meaning() const noexcept { return meaning_; }
    void setMeaning(const QString& meaning);
    // A fixed card width in the two-line layout; none lets the content choose.
    std::optional<double> multilineWidth() const noexcept { return multilineWidth_; }
    void setMultilineWidth(std::optional<double> width);
    // Opacity of the whole card, 0...1.
    double opacity() const noexcept { return opacity_; }
    void setOpacity(double opacity);
    // The card's copy of the user settings.
    const AppSettings& settings() const noexcept { return settings_; }
    void setSettings(const AppSettings& settings);

signals:
    void wordChanged();
    void phoneticChanged();
    void meaningChanged();
    void multilineWidthChanged();
    void opacityChanged();
    void settingsChanged();

private:
    QString word_;
    QString phonetic_;
    QString meaning_;
    std::optional<double> multilineWidth_;
    double opacity_ = 1.0;
    AppSettings settings_;
};

} // namespace tovrin
