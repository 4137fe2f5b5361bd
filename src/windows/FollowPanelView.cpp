/*
 * Paints the follow card from a FollowPanelModel. A cached FollowCardLayout supplies the size
 * hint, the accessible rectangles and the text positions, while cached colours and a small corner
 * image supply the rounded background. Model signals for text, width or settings drop the layout
 * and ask the owner for new geometry; settings and palette changes also rebuild the colours, and
 * opacity changes only repaint. paintEvent draws the card straight to the widget when it is fully
 * opaque and through an offscreen layer otherwise. The caches are mutable so that const accessors
 * and painting can rebuild them lazily.
 */
#include "windows/FollowPanelView.h"

#include "windows/KVTPhoneticLabel.h"
#include "windows/PanelFont.h"
#include "windows/WordWindowAccessibility.h"

#include <QEvent>
#include <QImage>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace tovrin {

namespace {

constexpr double panelCornerRadius = 6;

double usableOpacity(double opacity)
{
    // NaN or infinity counts as fully opaque; other values are clamped, e.g. 1.4 becomes 1 and
    // -0.2 becomes 0, which paints nothing.
    return std::isfinite(opacity) ? std::clamp(opacity, 0.0, 1.0) : 1.0;
}

} // namespace

FollowPanelView::FollowPanelView(FollowPanelModel* model, QWidget* parent)
    : QWidget(parent)
    , model_(model)
{
    installWordWindowAccessibility();
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_NoSystemBackground);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // Without a model the colours come from default AppSettings, so colors_ is always filled.
    colors_ = FollowCardColors::from(model_ ? model_->settings() : AppSettings(), palette());
    if (model_) {
        connect(model_, &FollowPanelModel::wordChanged, this, &FollowPanelView::contentChanged);
        connect(model_, &FollowPanelModel::phoneticChanged, this, &FollowPanelView::contentChanged);
        connect(model_, &FollowPanelModel::meaningChanged, this, &FollowPanelView::contentChanged);
        connect(model_, &FollowPanelModel::multilineWidthChanged, this, &FollowPanelView::contentChanged);
        connect(model_, &FollowPanelModel::settingsChanged, this, &FollowPanelView::settingsChanged);
        // Opacity does not affect the layout, so this signal only schedules a repaint.
        connect(model_, &FollowPanelModel::opacityChanged, this, qOverload<>(&QWidget::update));
        // On the model's destruction the layout is dropped; model_ then reads null and the next
        // layout is built from an empty Input.
        connect(model_, &QObject::destroyed, this, &FollowPanelView::contentChanged);
    }
}

QFont FollowPanelView::panelFont(std::int64_t size) const
{
    // Without a model the system family is used.
    return tovrin::panelFont(model_ ? model_->settings().fontFamily : std::string(systemFontFamilyName), size);
}

const FollowCardLayout& FollowPanelView::cardLayout() const
{
    // Built on first use after each contentChanged and kept until the next one.
    if (!layout_) {
        FollowCardLayout::Input input;
        if (model_) {
            const AppSettings& settings = model_->settings();
            input.word = model_->word();
            input.bracketedPhonetic = KVTPhoneticLabel::text(model_->phonetic());
            input.meaning = model_->meaning();
            input.mode = settings.displayMode;
            input.multilineWidth = model_->multilineWidth();
            input.wordFont = panelFont(settings.fontSize);
            input.phoneticFont = KVTPhoneticLabel::font(settings.fontSize);
            input.meaningFont = panelFont(meaningFontSize(settings));
        }
        // Without a model an empty Input is laid out, so layout_ always holds a value past this
        // point.
        layout_ = FollowCardLayout::compute(input);
    }
    return *layout_;
}

QList<FollowPanelView::AccessibleElement> FollowPanelView::accessibleElements() const
{
    QList<AccessibleElement> elements;
    if (!model_) {
        return elements;
    }
    const FollowCardLayout& layout = cardLayout();
    elements.append({model_->word(), layout.word.rect});
    // The phonetic and the inline meaning are optional parts of the layout; a multi-line meaning
    // has no single text rectangle, so its rectangle is made from meaningOrigin, the content width
    // and the lines' height.
    if (layout.phonetic) {
        elements.append({KVTPhoneticLabel::accessibleNameFor(model_->phonetic()), layout.phonetic->rect});
    }
    if (layout.inlineMeaning) {
        elements.append({model_->meaning(), layout.inlineMeaning->rect});
    } else if (layout.meaningOrigin) {
        elements.append({model_->meaning(),
            QRectF(*layout.meaningOrigin, QSizeF(layout.contentWidth, layout.meaningLines.height()))});
    }
    return elements;
}

QSize FollowPanelView::sizeHint() const
{
    return cardLayout().size;
}

QSize FollowPanelView::minimumSizeHint() const
{
    // The minimum equals the hint, so a parent layout cannot squeeze the card below its computed
    // size.
    return sizeHint();
}

void FollowPanelView::contentChanged()
{
    layout_.reset();
    // updateGeometry makes the owner read the new size hint before the repaint.
    updateGeometry();
    update();
}

void FollowPanelView::settingsChanged()
{
    colors_ = FollowCardColors::from(model_ ? model_->settings() : AppSettings(), palette());
    contentChanged();
}

void FollowPanelView::changeEvent(QEvent* event)
{
    // The colours are derived from the palette, so a palette change is handled like a settings
    // change.
    if (event->type() == QEvent::PaletteChange) {
        settingsChanged();
    }
    QWidget::changeEvent(event);
}

void FollowPanelView::paintEvent(QPaintEvent*)
{
    if (!model_) {
        return;
    }
    const double opacity = usableOpacity(model_->opacity());
    // Zero opacity returns before any painter is created.
    if (opacity <= 0) {
        return;
    }
    QPainter painter(this);
    if (opacity >= 1) {
        paintCard(painter);
        return;
    }
    // The card fades as one picture: drawn whole, then composed at the opacity.
    const QSize size = cardLayout().size;
    // The layer is sized in device pixels and tagged with the ratio, e.g. a 200×40 card at ratio
    // 1.5 makes a 300×60 image that is drawn back at 200×40.
    const double ratio = devicePixelRatioF();
    QImage layer((QSizeF(size) * ratio).toSize(), QImage::Format_ARGB32_Premultiplied);
    layer.setDevicePixelRatio(ratio);
    // The transparent fill keeps the area outside the rounded corners clear in the composed image.
    layer.fill(Qt::transparent);
    {
        // The inner block ends the layer painter before the image is drawn onto the widget.
        QPainter layerPainter(&layer);
        paintCard(layerPainter);
    }
    painter.setOpacity(opacity);
    painter.drawImage(QPointF(0, 0), layer);
}

void FollowPanelView::paintCard(QPainter& painter) const
{
    const FollowCardLayout& layout = cardLayout();
    painter.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing);
    // Used only for clipping; the chrome is painted from the layout's size.
    const QRectF card(QPointF(0, 0), QSizeF(layout.size));
    paintChrome(painter, layout.size);

    // The texts lie inside the padding, clear of the rounded corners: the card's rectangle is
    // all the clipping they need (a fixed width wider than the card cuts them at its edge).
    painter.setClipRect(card);
    const auto drawText = [&](const FollowCardLayout::Text& text, const QColor& color) {
        painter.setPen(color);
        WrappedTextLayout::drawGlyphs(painter, text.rect.topLeft(), text.glyphs);
    };
    drawText(layout.word, colors_.word);
    if (layout.phonetic) {
        drawText(*layout.phonetic, KVTPhoneticLabel::drawColor(colors_.phonetic));
    }
    if (layout.inlineMeaning) {
        drawText(*layout.inlineMeaning, colors_.meaning);
    }
    if (layout.meaningOrigin) {
        painter.setPen(colors_.meaning);
        // A multi-line meaning is drawn from its origin by the wrapped lines themselves, in the
        // meaning colour set here.
        layout.meaningLines.draw(painter, *layout.meaningOrigin);
    }
}

const QImage& FollowPanelView::chromePatch(double devicePixelRatio) const
{
    // Keyed by pixel ratio and both colours, so moving to a screen with another ratio or changing
    // either colour rebuilds the patch.
    const ChromeKey key{devicePixelRatio, colors_.background.rgba64(), colors_.outline.rgba64()};
    // The null check makes the first call build the patch even if the default key happened to
    // match.
    if (chromeKey_ == key && !chromePatch_.isNull()) {
        return chromePatch_;
    }
    chromeKey_ = key;
    // With a radius of 6 the patch is 13 logical pixels: two 6-pixel corners plus one middle row
    // and column for stretching.
    const double side = 2 * panelCornerRadius + 1;
    chromePatch_ = QImage((QSizeF(side, side) * devicePixelRatio).toSize(), QImage::Format_ARGB32_Premultiplied);
    chromePatch_.setDevicePixelRatio(devicePixelRatio);
    chromePatch_.fill(Qt::transparent);
    QPainter painter(&chromePatch_);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF card(0, 0, side, side);
    QPainterPath shape;
    shape.addRoundedRect(card, panelCornerRadius, panelCornerRadius);
    painter.fillPath(shape, colors_.background);
    // The outline: a 1-wide stroke centred on the card's rounded edge, of which the card shows
    // the inner half (the ring between the edge and its 0.5 inset).
    QPainterPath outline;
    // Odd-even filling makes the inner rounded rectangle a hole, leaving only the ring.
    outline.setFillRule(Qt::OddEvenFill);
    outline.addRoundedRect(card, panelCornerRadius, panelCornerRadius);
    // The inner radius shrinks by the same 0.5 as the inset, keeping the ring's width even along
    // the curve.
    outline.addRoundedRect(card.adjusted(0.5, 0.5, -0.5, -0.5), panelCornerRadius - 0.5, panelCornerRadius - 0.5);
    painter.fillPath(outline, colors_.outline);
    return chromePatch_;
}

void FollowPanelView::paintChrome(QPainter& painter, const QSize& size) const
{
    // The background and outline of any size from a small patch of the rounded corner: the
    // corners as they are, the edges stretched from the patch's middle row and column, the
    // middle filled. Only small areas are drawn with antialiasing, whatever the card's size.
    const QImage& patch = chromePatch(painter.device()->devicePixelRatioF());
    const double r = panelCornerRadius;
    const double w = size.width();
    const double h = size.height();
    // Source rectangles are in the patch's device pixels, so each is scaled by the ratio, e.g. at
    // ratio 2 the top-right corner is read from (14, 0) with a size of 12×12.
    const double ratio = patch.devicePixelRatio();
    const auto source = [ratio](double x, double y, double width, double height) {
        return QRectF(x * ratio, y * ratio, width * ratio, height * ratio);
    };
    const double middle = r; // the patch's middle row and column
    // With r = 6, far is 7: the corners come from 0–6 and 7–13, and column or row 6 is the one
    // stretched.
    const double far = r + 1; // where the patch's far corners start
    painter.drawImage(QRectF(0, 0, r, r), patch, source(0, 0, r, r));
    painter.drawImage(QRectF(w - r, 0, r, r), patch, source(far, 0, r, r));
    painter.drawImage(QRectF(0, h - r, r, r), patch, source(0, far, r, r));
    painter.drawImage(QRectF(w - r, h - r, r, r), patch, source(far, far, r, r));
    // The edges stretch a one-pixel strip of the patch across the full length between the corners,
    // e.g. w − 2r = 108 on a 120-wide card.
    painter.drawImage(QRectF(r, 0, w - 2 * r, r), patch, source(middle, 0, 1, r));
    painter.drawImage(QRectF(r, h - r, w - 2 * r, r), patch, source(middle, far, 1, r));
    painter.drawImage(QRectF(0, r, r, h - 2 * r), patch, source(0, middle, r, 1));
    painter.drawImage(QRectF(w - r, r, r, h - 2 * r), patch, source(far, middle, r, 1));
    // The interior is a plain rectangle, so it needs no antialiasing.
    painter.fillRect(QRectF(r, r, w - 2 * r, h - 2 * r), colors_.background);
}

} // namespace tovrin
