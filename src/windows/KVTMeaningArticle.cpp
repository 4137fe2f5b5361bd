#include "windows/KVTMeaningArticle.h"

#include "windows/KVTPanelMarker.h"
#include "windows/PanelColors.h"
#include "windows/PanelFont.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

namespace tovrin {

namespace {

// The platform's caption size.
constexpr int captionFontSize = 10;
// The secondary shade of a foreground colour.
constexpr double secondaryOpacity = 0.5;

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

    auto* titleRow = new QHBoxLayout;
    titleRow->setContentsMargins(0, 0, 0, 0);
    titleRow->setSpacing(8);
    titleRow->addWidget(title_, 0, Qt::AlignVCenter);
    titleRow->addWidget(phonetic_, 0, Qt::AlignVCenter);
    titleRow->addSpacerItem(new QSpacerItem(4, 0, QSizePolicy::Expanding, QSizePolicy::Minimum));
    titleRow->addWidget(speak_, 0, Qt::AlignVCenter);

    auto* column = new QVBoxLayout(this);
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
