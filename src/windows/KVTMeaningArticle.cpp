#include "windows/KVTMeaningArticle.h"

#include "windows/KVTPanelMarker.h"
#include "windows/PanelColors.h"
#include "windows/PanelFont.h"

#include <QLayout>
#include <QList>
#include <QVBoxLayout>

#include <algorithm>

namespace tovrin {

namespace {

// The platform's caption size.
constexpr int captionFontSize = 10;
// The secondary shade of a foreground colour.
constexpr double secondaryOpacity = 0.5;

// The title row: the word first, at its natural width (cut at its tail only when it alone does
// not fit); 8 after it the phonetic in what is left (cut at its tail, down to nothing); then 8,
// a spacer of at least 4, 8 and the speak button at the trailing edge. Everything is centred
// vertically. The phonetic so gives way before the word, as on the follow card.
class TitleRowLayout : public QLayout {
public:
    static constexpr int spacing = 8;
    static constexpr int minimumSpacer = 4;

    TitleRowLayout(QWidget* wordLabel, QWidget* phoneticLabel, QWidget* speakButton)
    {
        setContentsMargins(0, 0, 0, 0);
        addWidget(wordLabel);
        addWidget(phoneticLabel);
        addWidget(speakButton);
    }
    ~TitleRowLayout() override { qDeleteAll(items_); }
    TitleRowLayout(const TitleRowLayout&) = delete;
    TitleRowLayout& operator=(const TitleRowLayout&) = delete;

    void addItem(QLayoutItem* item) override { items_.append(item); }
    int count() const override { return static_cast<int>(items_.size()); }
    QLayoutItem* itemAt(int index) const override { return items_.value(index); }
    QLayoutItem* takeAt(int index) override
    {
        return index >= 0 && index < items_.size() ? items_.takeAt(index) : nullptr;
    }
    Qt::Orientations expandingDirections() const override { return Qt::Horizontal; }

    QSize sizeHint() const override
    {
        int width = trailing() + (items_[word]->isEmpty() ? 0 : items_[word]->sizeHint().width());
        if (!items_[phonetic]->isEmpty()) {
            width += spacing + items_[phonetic]->sizeHint().width();
        }
        return {width, height()};
    }
    QSize minimumSize() const override { return {trailing(), height()}; }

    void setGeometry(const QRect& rect) override
    {
        QLayout::setGeometry(rect);
        const auto place = [&rect](QLayoutItem* item, int x, int width) {
            const int height = std::min(item->sizeHint().height(), rect.height());
            item->setGeometry(QRect(x, rect.y() + (rect.height() - height) / 2, std::max(width, 0), height));
        };
        if (!items_[speak]->isEmpty()) {
            const int width = items_[speak]->sizeHint().width();
            place(items_[speak], rect.x() + rect.width() - width, width);
        }
        // The room the word and the phonetic share.
        const int end = rect.x() + std::max(rect.width() - trailing(), 0);
        const int wordWidth = std::min(items_[word]->sizeHint().width(), end - rect.x());
        place(items_[word], rect.x(), wordWidth);
        if (!items_[phonetic]->isEmpty()) {
            const int x = rect.x() + wordWidth + spacing;
            place(items_[phonetic], x, std::min(items_[phonetic]->sizeHint().width(), end - x));
        }
    }

private:
    enum { word, phonetic, speak };

    // What follows the phonetic: the spacer with its spacing, and the speak button when shown.
    int trailing() const
    {
        int width = spacing + minimumSpacer;
        if (!items_[speak]->isEmpty()) {
            width += spacing + items_[speak]->sizeHint().width();
        }
        return width;
    }
    int height() const
    {
        int height = 0;
        for (const QLayoutItem* item : items_) {
            if (!item->isEmpty()) {
                height = std::max(height, item->sizeHint().height());
            }
        }
        return height;
    }

    QList<QLayoutItem*> items_;
};

} // namespace

KVTMeaningArticle::KVTMeaningArticle(QWidget* parent)
    : QWidget(parent)
    , title_(new KVTTextBlock(1, this))
    , phonetic_(new KVTPhoneticLabel(this))
    , speak_(new KVTControlButton(
          KVTControlButton::Style::plain, QStringLiteral("speaker.wave.2"), QString::fromUtf8(speakHelpText), this))
    , meaning_(new KVTTextBlock(0, this))
    , pausedNote_(new KVTTextBlock(0, this))
{
    setAutoFillBackground(false);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);

    speak_->setToolTip(QString::fromUtf8(speakHelpText));
    pausedNote_->setText(QString::fromUtf8(pausedNoteText));
    pausedNote_->setTextFont(systemPanelFont(captionFontSize));
    pausedNote_->hide();
    phonetic_->hide();

    auto* column = new QVBoxLayout(this);
    auto* titleRow = new TitleRowLayout(title_, phonetic_, speak_);
    column->setContentsMargins(12, 12, 12 + 8, 12);
    column->setSpacing(8);
    column->addLayout(titleRow);
    column->addWidget(meaning_);
    column->addWidget(pausedNote_);
    column->addStretch();

    // No edge resize and no window drag start on the speak button.
    KVTPanelMarker::placeBehind(speak_, KVTPanelMarker::Kind::resizeExclusion);
    KVTPanelMarker::placeBehind(speak_, KVTPanelMarker::Kind::dragExclusion);
}

void KVTMeaningArticle::setTexts(const QString& title, const QString& phonetic, const QString& meaning)
{
    title_->setText(title);
    meaning_->setText(meaning.isEmpty() ? QString::fromUtf8(emptyMeaningText) : meaning);
    phoneticText_ = phonetic;
    refreshPhonetic();
}

void KVTMeaningArticle::setStyle(const QFont& titleFont, const QFont& meaningFont, std::int64_t fontSize,
    const QColor& textColor, const QColor& phoneticColor, const QColor& controlColor)
{
    title_->setTextFont(titleFont);
    title_->setColor(textColor);
    meaning_->setTextFont(meaningFont);
    meaning_->setColor(textColor);
    pausedNote_->setColor(withOpacity(textColor, secondaryOpacity));
    speak_->setControlColor(controlColor);
    fontSize_ = fontSize;
    phoneticColor_ = phoneticColor;
    refreshPhonetic();
}

void KVTMeaningArticle::refreshPhonetic()
{
    phonetic_->set(phoneticText_, fontSize_, phoneticColor_);
    phonetic_->setVisible(!KVTPhoneticLabel::text(phoneticText_).isEmpty());
}

void KVTMeaningArticle::setSpeakVisible(bool visible)
{
    speak_->setVisible(visible);
}

void KVTMeaningArticle::setPausedNoteVisible(bool visible)
{
    pausedNote_->setVisible(visible);
}

} // namespace tovrin
