#pragma once

#include "windows/KVTControlButton.h"
#include "windows/KVTPhoneticLabel.h"
#include "windows/KVTTextBlock.h"

#include <QWidget>

#include <cstdint>

namespace tovrin {

// The article of the expanded floating window: a title row (the word in semibold on one line,
// its phonetic label, a stretch of at least 4, the speak button; where the row is short the
// phonetic is cut first, the word only when it alone does not fit), the meaning (or
// "暂无正文"), and while paused the note "已暂停 · 可手动切换下一项". Rows 8 apart, padding 12
// with 8 more on the right for the overlay scroller. Its height follows its width
// (heightForWidth); its owner scrolls it.
class KVTMeaningArticle : public QWidget {
    Q_OBJECT
public:
    static constexpr const char* emptyMeaningText = "暂无正文";
    static constexpr const char* pausedNoteText = "已暂停 · 可手动切换下一项";
    static constexpr const char* speakHelpText = "系统发音";

    explicit KVTMeaningArticle(QWidget* parent = nullptr);

    // The texts: `meaning` empty shows the placeholder; the phonetic label shows only when
    // the bracketed form of `phonetic` is not empty.
    void setTexts(const QString& title, const QString& phonetic, const QString& meaning);
    // Fonts and colours: the title in `titleFont`, the meaning in `meaningFont`, both in
    // `textColor`; the phonetic label from the word size `fontSize` in `phoneticColor`; the
    // speak button in `controlColor`; the note in the caption font, `textColor` at half strength.
    void setStyle(const QFont& titleFont, const QFont& meaningFont, std::int64_t fontSize, const QColor& textColor,
        const QColor& phoneticColor, const QColor& controlColor);
    void setSpeakVisible(bool visible);
    void setPausedNoteVisible(bool visible);

    KVTTextBlock* titleText() const noexcept { return title_; }
    KVTPhoneticLabel* phoneticLabel() const noexcept { return phonetic_; }
    KVTControlButton* speakButton() const noexcept { return speak_; }
    KVTTextBlock* meaningText() const noexcept { return meaning_; }
    KVTTextBlock* pausedNote() const noexcept { return pausedNote_; }

private:
    void refreshPhonetic();

    KVTTextBlock* title_;
    KVTPhoneticLabel* phonetic_;
    KVTControlButton* speak_;
    KVTTextBlock* meaning_;
    KVTTextBlock* pausedNote_;
    QString phoneticText_;
    std::int64_t fontSize_ = 22;
    QColor phoneticColor_;
};

} // namespace tovrin
