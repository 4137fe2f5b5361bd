/*
 * Builds the floating control window from three stacked pieces (control bar, drag strip, meaning
 * area) and keeps them in step with the model. The constructor wires each model signal to one
 * apply method, and then calls them all once. applySettings recomputes colours and fonts and then
 * calls applyLayout, which picks the visible pieces and calls applyToolTips. Clicks reach the
 * Actions through the call helper, which skips empty actions. paintEvent draws the rounded
 * background from the colours that applySettings stored.
 */
#include "windows/FloatingControlView.h"

#include "windows/KVTPanelMarker.h"
#include "windows/PanelFont.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace tovrin {

namespace {

constexpr double controlCornerRadius = 12;

// Indices into barButtons_, in the order the constructor creates them; lookupButton is last, which
// is the button barLookupButton reads with back().
enum BarButton { menuButton, previousButton, pauseButton, nextButton, followButton, lookupButton };

// Any action may be empty, and invoking an empty std::function throws std::bad_function_call, so
// it is tested first.
void call(const std::function<void()>& action)
{
    if (action) {
        action();
    }
}

} // namespace

FloatingControlView::FloatingControlView(FloatingControlModel* model, Actions actions, QWidget* parent)
    : QWidget(parent)
    , model_(model)
    , actions_(std::move(actions))
    , column_(new QVBoxLayout(this))
    , controlBar_(new QWidget(this))
    , barHandle_(new KVTDragHandle(controlBar_))
    , dragStrip_(new QWidget(this))
    , stripHandle_(new KVTDragHandle(dragStrip_))
    , stripLookup_(nullptr)
    , meaningContent_(new QWidget(this))
    , divider_(new KVTDivider(meaningContent_))
    , scrollView_(new KVTHoverScrollView(meaningContent_))
    , article_(new KVTMeaningArticle)
{
    // With a translucent, unfilled background, the area outside the rounded path that paintEvent
    // fills stays see-through.
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_NoSystemBackground);

    // The control bar.
    controlBar_->setFixedSize(controlBarWidth, controlBarHeight);
    auto* bar = new QHBoxLayout(controlBar_);
    bar->setContentsMargins(4, 0, 4, 0);
    bar->setSpacing(3);
    bar->setAlignment(Qt::AlignCenter);
    bar->addWidget(barHandle_);
    barButtons_ = {
        makeBarButton("macwindow", "打开主界面", &Actions::onMenu, controlBar_),
        makeBarButton("backward.fill", "上一个", &Actions::onPrevious, controlBar_),
        makeBarButton("pause.fill", "暂停轮换", &Actions::onTogglePause, controlBar_),
        makeBarButton("forward.fill", "下一个", &Actions::onNext, controlBar_),
        makeBarButton("eye.fill", "隐藏跟随窗", &Actions::onToggleFollowVisibility, controlBar_),
        makeBarButton("magnifyingglass", QString::fromUtf8(lookupHelpText), &Actions::onLookup, controlBar_),
    };
    for (KVTControlButton* button : barButtons_) {
        bar->addWidget(button);
    }

    // The drag strip.
    dragStrip_->setFixedHeight(dragStripHeight);
    auto* strip = new QHBoxLayout(dragStrip_);
    strip->setContentsMargins(8, 0, 8, 0);
    strip->addWidget(stripHandle_, 0, Qt::AlignVCenter);
    strip->addStretch();
    // Created here rather than in the initializer list. applySettings and applyLookup dereference
    // it, so it must exist before the apply calls at the end of the constructor.
    stripLookup_ = makeBarButton("magnifyingglass", QString::fromUtf8(lookupHelpText), &Actions::onLookup, dragStrip_);
    strip->addWidget(stripLookup_, 0, Qt::AlignVCenter);

    // The meaning.
    connect(article_->speakButton(), &QAbstractButton::clicked, this, [this] { call(actions_.onSpeak); });
    scrollView_->setContent(article_);
    auto* meaning = new QVBoxLayout(meaningContent_);
    meaning->setContentsMargins(0, 0, 0, 0);
    meaning->setSpacing(0);
    meaning->addWidget(divider_);
    meaning->addWidget(scrollView_, 1);

    column_->setContentsMargins(0, 0, 0, 0);
    column_->setSpacing(0);
    column_->addWidget(controlBar_, 0, Qt::AlignHCenter | Qt::AlignTop);
    column_->addWidget(dragStrip_);
    column_->addWidget(meaningContent_, 1);
    // The trailing stretch takes the spare height when meaningContent_ is hidden, which keeps the
    // bar at the top.
    column_->addStretch();

    // Neither an edge resize on the bar nor on the strip's grip and look-up button.
    KVTPanelMarker::placeBehind(controlBar_, KVTPanelMarker::Kind::resizeExclusion);
    KVTPanelMarker::placeBehind(stripHandle_, KVTPanelMarker::Kind::resizeExclusion);
    KVTPanelMarker::placeBehind(stripLookup_, KVTPanelMarker::Kind::resizeExclusion);

    // model_ is a QPointer. With no model the apply methods fall back to defaults, and each one
    // tests model_ again because the model may be gone later.
    if (model_) {
        connect(model_, &FloatingControlModel::titleChanged, this, &FloatingControlView::applyTexts);
        connect(model_, &FloatingControlModel::phoneticChanged, this, &FloatingControlView::applyTexts);
        connect(model_, &FloatingControlModel::meaningChanged, this, &FloatingControlView::applyTexts);
        connect(model_, &FloatingControlModel::canSpeakChanged, this, &FloatingControlView::applySpeak);
        connect(model_, &FloatingControlModel::canLookupChanged, this, &FloatingControlView::applyLookup);
        connect(model_, &FloatingControlModel::settingsChanged, this, &FloatingControlView::applySettings);
        connect(model_, &FloatingControlModel::isExpandedChanged, this, &FloatingControlView::applyLayout);
        connect(
            model_, &FloatingControlModel::isFollowVisibleChanged, this, &FloatingControlView::applyFollowVisibility);
    }
    // Runs each apply once, because the signals report only later changes. applySettings goes
    // first: it sets colors_ and, through applyLayout, the visibility and the minimum size.
    applySettings();
    applyTexts();
    applyFollowVisibility();
    applyLookup();
    applySpeak();
}

KVTControlButton* FloatingControlView::makeBarButton(
    const QString& symbolName, const QString& help, std::function<void()> Actions::*action, QWidget* parent)
{
    auto* button = new KVTControlButton(KVTControlButton::Style::filled, symbolName, help, parent);
    // The pointer to member is resolved against actions_ at click time, so the press calls
    // whatever that field holds then, and does nothing if it is empty.
    connect(button, &QAbstractButton::clicked, this, [this, action] { call(actions_.*action); });
    // A press on a button never drags the window.
    KVTPanelMarker::placeBehind(button, KVTPanelMarker::Kind::dragExclusion);
    return button;
}

QFont FloatingControlView::panelFont(std::int64_t size) const
{
    // Without a model the font uses the system family name.
    return tovrin::panelFont(model_ ? model_->settings().fontFamily : std::string(systemFontFamilyName), size);
}

void FloatingControlView::applySettings()
{
    // Taken by value so that a default-constructed AppSettings can stand in when the model is
    // gone.
    const AppSettings settings = model_ ? model_->settings() : AppSettings();
    colors_ = FloatingControlColors::from(settings, palette());

    for (KVTControlButton* button : barButtons_) {
        button->setControlColor(colors_.control);
    }
    stripLookup_->setControlColor(colors_.control);
    barHandle_->setColor(colors_.control);
    stripHandle_->setColor(colors_.control);
    divider_->setColor(withOpacity(colors_.control, 0.14));

    // Shows the action a press would take: play and its help text while paused, pause otherwise.
    barButtons_[pauseButton]->setSymbol(settings.paused ? QStringLiteral("play.fill") : QStringLiteral("pause.fill"),
        settings.paused ? QStringLiteral("继续轮换") : QStringLiteral("暂停轮换"));

    QFont titleFont = panelFont(settings.fontSize);
    titleFont.setWeight(QFont::DemiBold);
    article_->setStyle(titleFont, panelFont(meaningFontSize(settings)), settings.fontSize, colors_.text,
        colors_.phonetic, colors_.control);
    article_->setPausedNoteVisible(settings.paused);

    // The layout depends on settings.playbackControlsVisible, so it is redone here; update()
    // repaints with the new colours.
    applyLayout();
    update();
}

void FloatingControlView::applyLayout()
{
    const bool expanded = model_ && model_->isExpanded();
    // An unset playbackControlsVisible counts as visible.
    const bool playbackVisible = model_ ? model_->settings().playbackControlsVisible.value_or(true) : true;

    controlBar_->setVisible(playbackVisible);
    // Playback visible: bar only. Hidden and expanded: strip only. Hidden and compact: neither, so
    // at most one look-up button is visible at a time.
    dragStrip_->setVisible(!playbackVisible && expanded);
    meaningContent_->setVisible(expanded);
    // Example: the minimum is 177 × 112 when expanded and 177 × 32 compact, so the window never
    // shrinks below the bar.
    setMinimumSize(controlBarWidth, expanded ? expandedMinimumHeight : controlBarHeight);
    applyToolTips();
    updateGeometry();
}

void FloatingControlView::applyToolTips()
{
    const bool expanded = model_ && model_->isExpanded();
    // Compact control buttons name the product; expanded ones say what they do.
    for (KVTControlButton* button : barButtons_) {
        // The look-up button is skipped here and gets its fixed text after the loop.
        if (button == barLookupButton()) {
            continue;
        }
        button->setToolTip(expanded ? button->help() : QString::fromUtf8(compactToolTip));
    }
    // Over the look-up buttons, their own help text in both layouts.
    barLookupButton()->setToolTip(QString::fromUtf8(lookupHelpText));
    stripLookup_->setToolTip(QString::fromUtf8(lookupHelpText));
}

void FloatingControlView::applyTexts()
{
    const QString title = model_ ? model_->title() : QString();
    const QString meaning = model_ ? model_->meaning() : QString();
    // The phonetic is not part of the key below, so a change to the phonetic alone leaves the
    // scroll key as it was.
    article_->setTexts(title, model_ ? model_->phonetic() : QString(), meaning);
    // A new word or a changed meaning is a new article, shown from its top.
    scrollView_->updateContent(title + meaning);
}

void FloatingControlView::applyFollowVisibility()
{
    // With no model the card counts as visible, like the model's default.
    const bool visible = !model_ || model_->isFollowVisible();
    barButtons_[followButton]->setSymbol(visible ? QStringLiteral("eye.fill") : QStringLiteral("eye.slash.fill"),
        visible ? QStringLiteral("隐藏跟随窗") : QStringLiteral("显示跟随窗"));
    applyToolTips();
}

void FloatingControlView::applyLookup()
{
    // The bar's and the strip's look-up buttons share one enabled state, off without a model.
    const bool enabled = model_ && model_->canLookup();
    barLookupButton()->setEnabled(enabled);
    stripLookup_->setEnabled(enabled);
}

void FloatingControlView::applySpeak()
{
    article_->setSpeakVisible(model_ && model_->canSpeak());
}

void FloatingControlView::changeEvent(QEvent* event)
{
    // FloatingControlColors::from takes palette(), so a palette change has to recompute every
    // colour.
    if (event->type() == QEvent::PaletteChange) {
        applySettings();
    }
    QWidget::changeEvent(event);
}

void FloatingControlView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF bounds = rect();
    QPainterPath shape;
    shape.addRoundedRect(bounds, controlCornerRadius, controlCornerRadius);
    // Clipping to the rounded path keeps the fill inside the corners; the 1-pixel outline is
    // centred on the path, so about half of it is clipped away.
    painter.setClipPath(shape);
    painter.fillPath(shape, colors_.background);
    QPen outline(withOpacity(colors_.control, 0.16), 1, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin);
    outline.setMiterLimit(10);
    painter.setPen(outline);
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(shape);
}

} // namespace tovrin
