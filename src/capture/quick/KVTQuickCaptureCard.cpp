/*
 * Builds the quick-capture card widget and the painting helpers it uses. A
 * `KVTQuickCaptureCardModel` holds the current selection. The card listens for `selectionChanged`
 * and, through its private `update`, switches between the preview and the status line, enables the
 * collect row, shows or hides the authorise button and resizes itself to `heightFor`. Clicks on
 * the card's buttons go straight to the matching callbacks in `Actions`, so the card decides
 * nothing about what a click means. `drawCaptureSymbol` draws the cross, text badge, viewfinder
 * and chevron with pens rather than from images.
 */
#include "capture/quick/KVTQuickCaptureCard.h"

#include "model/Unicode.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QTextLayout>
#include <QVBoxLayout>

namespace tovrin {

namespace {

// Cap on the preview length, counted in grapheme clusters by `graphemePrefix` rather than in bytes
// or UTF-16 units; the preview widget still paints at most two lines of it.
constexpr int previewGraphemes = 160;

// The system font at `size` points of the card, one logical pixel a point.
QFont systemFont(int size, QFont::Weight weight = QFont::Normal)
{
    // Uses a pixel size, not a point size, so text heights match the card's pixel-based layout
    // numbers.
    QFont font;
    font.setPixelSize(size);
    font.setWeight(weight);
    return font;
}

// A button drawn as its text alone, in one colour (the card's settings and authorise buttons).
class PlainTextButton : public QAbstractButton {
public:
    PlainTextButton(const QString& text, const QFont& font, const QColor& colour, QWidget* parent)
        : QAbstractButton(parent)
        , colour_(colour)
    {
        setText(text);
        setFont(font);
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::NoFocus);
    }
    // The text's advance plus 2 px of slack, one line tall, so the button hugs its label in the
    // header and group layouts.
    QSize sizeHint() const override
    {
        const QFontMetrics metrics(font());
        return {metrics.horizontalAdvance(text()) + 2, metrics.height()};
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        // The only pressed feedback: `darker(130)` divides the colour's brightness by 1.3 while
        // the button is held.
        painter.setPen(isDown() ? colour_.darker(130) : colour_);
        painter.drawText(rect(), Qt::AlignLeft | Qt::AlignVCenter, text());
    }

private:
    QColor colour_;
};

// The close button: the cross symbol in a 24 by 22 frame, aligned top-trailing.
class CloseButton : public QAbstractButton {
public:
    explicit CloseButton(QWidget* parent)
        : QAbstractButton(parent)
    {
        // The frame is larger than the 13 px cross it draws, which gives a bigger click area than
        // the symbol.
        setFixedSize(24, 22);
        setToolTip(QStringLiteral("关闭"));
        setAccessibleName(QStringLiteral("关闭快捷收集"));
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::NoFocus);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QColor colour = isDown() ? KVTQuickCapturePalette::ink() : KVTQuickCapturePalette::mutedInk();
        // `width() - 17` puts the 13 px cross at x 7..20 in the 24 px frame, leaving 4 px at the
        // trailing edge; it is drawn darker while pressed.
        drawCaptureSymbol(painter, KVTCaptureSymbol::xmark, QRectF(width() - 17, 2, 13, 13), colour, 2.0);
    }
};

// The rounded plate behind the selection group.
class GroupPlate : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(KVTQuickCapturePalette::groupSurface());
        // Radius 8 matches the action rows that sit on this plate.
        painter.drawRoundedRect(QRectF(rect()), 8, 8);
    }
};

// The preview of the selected text: a bar on the leading side and at most two lines, the
// second cut with an ellipsis when the text goes on.
class PreviewText : public QWidget {
public:
    explicit PreviewText(QWidget* parent)
        : QWidget(parent)
    {
        setFont(systemFont(13));
        // The same 32 px floor that `sizeHint` keeps.
        setMinimumHeight(32);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    }
    void setText(const QString& text)
    {
        text_ = text;
        setAccessibleName(text);
        update();
    }
    const QString& text() const noexcept { return text_; }
    // Two lines of the font's spacing and never below 32; the width 200 is only a starting hint,
    // since the policy expands horizontally.
    QSize sizeHint() const override { return {200, std::max(32, 2 * QFontMetrics(font()).lineSpacing())}; }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(KVTQuickCapturePalette::outline());
        // The 3 px accent bar down the leading edge; text starts at x 10, leaving a 7 px gutter.
        painter.drawRoundedRect(QRectF(0, 0, 3, height()), 1.5, 1.5);

        const double left = 10;
        const double lineWidth = width() - left;
        const QFontMetricsF metrics(font());
        QTextLayout layout(text_, font());
        QTextOption option;
        // Breaks at word boundaries when it can, else anywhere, so long runs without spaces still
        // wrap.
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        layout.setTextOption(option);
        layout.beginLayout();
        // The whole text is laid out only to learn each line's start and length; the layout itself
        // is never drawn, and the line count decides whether an ellipsis is needed.
        std::vector<std::pair<int, int>> lines;
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            line.setLineWidth(lineWidth);
            lines.emplace_back(line.textStart(), line.textLength());
        }
        layout.endLayout();
        painter.setPen(KVTQuickCapturePalette::ink());
        painter.setFont(font());
        // `drawText` with a point takes it as the baseline, so the first line sits one ascent
        // below the top.
        double y = metrics.ascent();
        for (std::size_t i = 0; i < lines.size() && i < 2; ++i) {
            QString line = text_.mid(lines[i].first, lines[i].second);
            // When a third line exists, the second line becomes all the remaining text plus an
            // ellipsis, elided to the width. The appended ellipsis makes the line end in one even
            // when the rest fits, since `elidedText` only shortens text that is too wide.
            if (i == 1 && lines.size() > 2) {
                line = metrics.elidedText(
                    text_.mid(lines[i].first).trimmed() + QStringLiteral("…"), Qt::ElideRight, lineWidth);
            }
            painter.drawText(QPointF(left, y), line);
            y += metrics.lineSpacing();
        }
    }

private:
    QString text_;
};

} // namespace

void KVTQuickCaptureCardModel::setSelection(KVTTextSelection selection)
{
    // Relies on `KVTTextSelection` equality, so setting an equal selection emits nothing and the
    // card keeps its layout.
    if (selection == selection_) {
        return;
    }
    selection_ = std::move(selection);
    emit selectionChanged();
}

void drawCaptureSymbol(
    QPainter& painter, KVTCaptureSymbol symbol, const QRectF& box, const QColor& colour, double weight)
{
    // `save`/`restore` keep the caller's pen and brush, which the viewfinder case changes for its
    // dot.
    painter.save();
    QPen pen(colour, weight, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    // For a `QRectF`, `right()` and `bottom()` are left + width and top + height, so strokes reach
    // the box's far edges.
    const double l = box.left(), t = box.top(), r = box.right(), b = box.bottom();
    const double w = box.width(), h = box.height();
    switch (symbol) {
    case KVTCaptureSymbol::xmark:
        painter.drawLine(QPointF(l, t), QPointF(r, b));
        painter.drawLine(QPointF(r, t), QPointF(l, b));
        break;
    case KVTCaptureSymbol::textBadgePlus: {
        // Three lines of text, the last short, and a plus at the bottom right.
        painter.drawLine(QPointF(l, t + h * 0.2), QPointF(l + w * 0.8, t + h * 0.2));
        painter.drawLine(QPointF(l, t + h * 0.5), QPointF(l + w * 0.55, t + h * 0.5));
        painter.drawLine(QPointF(l, t + h * 0.8), QPointF(l + w * 0.4, t + h * 0.8));
        // In the rows' 14 px box the plus centre lies at (l + 10.92, t + 10.08), with arms 2.8 px
        // each way, to the right of the shorter second and third lines.
        const QPointF centre(l + w * 0.78, t + h * 0.72);
        painter.drawLine(centre - QPointF(w * 0.2, 0), centre + QPointF(w * 0.2, 0));
        painter.drawLine(centre - QPointF(0, h * 0.2), centre + QPointF(0, h * 0.2));
        break;
    }
    case KVTCaptureSymbol::viewfinder: {
        // Four corner brackets around a small dot.
        const double c = std::min(w, h) * 0.3;
        QPainterPath path;
        path.moveTo(l, t + c);
        path.lineTo(l, t);
        path.lineTo(l + c, t);
        path.moveTo(r - c, t);
        path.lineTo(r, t);
        path.lineTo(r, t + c);
        path.moveTo(r, b - c);
        path.lineTo(r, b);
        path.lineTo(r - c, b);
        path.moveTo(l + c, b);
        path.lineTo(l, b);
        path.lineTo(l, b - c);
        painter.drawPath(path);
        // The dot is filled, not stroked: the brush takes the colour and the pen is cleared. Its
        // radii are 10% of the box, or 1.4 px in a 14 px box.
        painter.setBrush(colour);
        painter.setPen(Qt::NoPen);
        painter.drawEllipse(box.center(), w * 0.1, h * 0.1);
        break;
    }
    case KVTCaptureSymbol::chevronRight:
        // An open chevron from 30% to 75% of the width, with its tip at the vertical middle.
        painter.drawPolyline(
            QPolygonF({QPointF(l + w * 0.3, t), QPointF(l + w * 0.75, t + h / 2), QPointF(l + w * 0.3, b)}));
        break;
    }
    painter.restore();
}

QString capturePreviewText(const std::string& text)
{
    // Cut first, then convert, so the grapheme count applies to the UTF-8 source text.
    QString preview = QString::fromStdString(graphemePrefix(text, previewGraphemes));
    // Only line feeds are replaced, so the preview widget wraps by width alone.
    preview.replace(QLatin1Char('\n'), QLatin1Char(' '));
    return preview;
}

KVTQuickCaptureActionRow::KVTQuickCaptureActionRow(KVTCaptureSymbol symbol, const QString& title, QWidget* parent)
    : QAbstractButton(parent)
    , symbol_(symbol)
{
    setText(title);
    setFont(systemFont(13));
    // Fixed at 32 px high but expanding in width, so rows fill the group or the card column.
    setFixedHeight(32);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // Together with the `enterEvent` and `leaveEvent` overrides, this lets the row follow the
    // pointer for its hover fill.
    setAttribute(Qt::WA_Hover);
    setFocusPolicy(Qt::NoFocus);
    setCursor(Qt::PointingHandCursor);
}

QSize KVTQuickCaptureActionRow::sizeHint() const
{
    return {200, 32};
}

void KVTQuickCaptureActionRow::enterEvent(QEnterEvent* event)
{
    // Sets the flag and asks for a repaint; the base handler still runs so `QAbstractButton` keeps
    // its own handling.
    hovered_ = true;
    update();
    QAbstractButton::enterEvent(event);
}

void KVTQuickCaptureActionRow::leaveEvent(QEvent* event)
{
    hovered_ = false;
    update();
    QAbstractButton::leaveEvent(event);
}

void KVTQuickCaptureActionRow::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Fill precedence runs disabled, then pressed, then hovered, then idle, so a disabled row
    // never shows hover even under the pointer.
    QColor fill = KVTQuickCapturePalette::actionSurface();
    if (!isEnabled()) {
        fill = KVTQuickCapturePalette::groupSurface();
    } else if (isDown()) {
        fill = KVTQuickCapturePalette::outline();
    } else if (hovered_) {
        fill = KVTQuickCapturePalette::actionHover();
    }
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill);
    painter.drawRoundedRect(QRectF(rect()), 8, 8);

    const QColor ink = isEnabled() ? KVTQuickCapturePalette::ink() : KVTQuickCapturePalette::mutedInk();
    const double middle = height() / 2.0;
    // Symbol in a 20-wide frame, 8 apart from the title; the chevron at the trailing edge.
    drawCaptureSymbol(painter, symbol_, QRectF(10 + 3, middle - 7, 14, 14), ink, 1.6);
    painter.setPen(ink);
    painter.setFont(font());
    // The title starts at 38 (10 margin, 20 frame, 8 gap) and ends 22 px before the trailing edge,
    // where the chevron occupies `width()` - 17 to - 10.
    painter.drawText(QRectF(10 + 20 + 8, 0, width() - 60, height()), Qt::AlignLeft | Qt::AlignVCenter, text());
    drawCaptureSymbol(painter, KVTCaptureSymbol::chevronRight, QRectF(width() - 10 - 7, middle - 5, 7, 10), ink, 1.8);
}

KVTQuickCaptureCard::KVTQuickCaptureCard(KVTQuickCaptureCardModel& model, Actions actions, QWidget* parent)
    : QWidget(parent)
    , model_(model)
    , actions_(std::move(actions))
{
    // Window and WindowText take the fixed light colours, so children that paint with the palette
    // match the card whatever the system theme.
    QPalette light = palette();
    light.setColor(QPalette::Window, KVTQuickCapturePalette::surface());
    light.setColor(QPalette::WindowText, KVTQuickCapturePalette::ink());
    setPalette(light);

    auto* column = new QVBoxLayout(this);
    // 12 px sides and bottom, 6 px top. AlignTop and the final stretch keep the rows at the top
    // when the card is taller than they need.
    column->setContentsMargins(12, 6, 12, 12);
    column->setSpacing(8);
    column->setAlignment(Qt::AlignTop);

    auto* header = new QHBoxLayout;
    header->setSpacing(6);
    auto* title = new QLabel(QStringLiteral("鼠标划圈取词"), this);
    title->setFont(systemFont(14, QFont::DemiBold));
    title->setStyleSheet(QStringLiteral("color: %1").arg(KVTQuickCapturePalette::ink().name()));
    header->addWidget(title, 0, Qt::AlignTop);
    auto* settings
        = new PlainTextButton(QStringLiteral("设置"), systemFont(11), KVTQuickCapturePalette::mutedInk(), this);
    settings->setObjectName(QStringLiteral("settings"));
    settings->setContentsMargins(0, 2, 0, 0);
    auto* settingsBox = new QVBoxLayout;
    // The box's 2 px top margin moves the smaller settings text down from the header's top edge.
    settingsBox->setContentsMargins(0, 2, 0, 0);
    settingsBox->addWidget(settings);
    header->addLayout(settingsBox);
    header->setAlignment(settingsBox, Qt::AlignTop);
    // The stretch pushes the close button to the trailing edge.
    header->addStretch(1);
    auto* close = new CloseButton(this);
    close->setObjectName(QStringLiteral("close"));
    header->addWidget(close, 0, Qt::AlignTop | Qt::AlignRight);
    column->addLayout(header);

    group_ = new GroupPlate(this);
    auto* groupColumn = new QVBoxLayout(group_);
    groupColumn->setContentsMargins(8, 8, 8, 8);
    groupColumn->setSpacing(4);
    auto* preview = new PreviewText(group_);
    preview->setObjectName(QStringLiteral("preview"));
    // Stored as a plain `QWidget` pointer; `update` casts it back to `PreviewText` to set the
    // text.
    preview_ = preview;
    groupColumn->addWidget(preview_, 1);
    status_ = new QLabel(group_);
    status_->setObjectName(QStringLiteral("status"));
    status_->setFont(systemFont(12));
    status_->setStyleSheet(QStringLiteral("color: %1").arg(KVTQuickCapturePalette::mutedInk().name()));
    groupColumn->addWidget(status_);
    collect_ = new KVTQuickCaptureActionRow(KVTCaptureSymbol::textBadgePlus, QStringLiteral("加入收集本"), group_);
    collect_->setObjectName(QStringLiteral("collect"));
    groupColumn->addWidget(collect_);
    authorise_
        = new PlainTextButton(QStringLiteral("前往授权"), systemFont(12), KVTQuickCapturePalette::mutedInk(), group_);
    authorise_->setObjectName(QStringLiteral("authorise"));
    groupColumn->addWidget(authorise_);
    column->addWidget(group_);

    auto* screenshot = new KVTQuickCaptureActionRow(KVTCaptureSymbol::viewfinder, QStringLiteral("截图并收集"), this);
    screenshot->setObjectName(QStringLiteral("screenshot"));
    column->addWidget(screenshot);
    column->addStretch(1);

    // Each connection captures a copy of its action. An empty action makes the click a no-op
    // instead of throwing `std::bad_function_call`.
    const auto call = [](const std::function<void()>& action) {
        return [action] {
            if (action) {
                action();
            }
        };
    };
    connect(close, &QAbstractButton::clicked, this, call(actions_.close));
    connect(settings, &QAbstractButton::clicked, this, call(actions_.settings));
    connect(collect_, &QAbstractButton::clicked, this, call(actions_.collect));
    connect(authorise_, &QAbstractButton::clicked, this, call(actions_.authorise));
    connect(screenshot, &QAbstractButton::clicked, this, call(actions_.screenshot));
    // `model_` is a reference, so the model must outlive the card. The immediate `update` makes
    // the first layout match the model's current selection without waiting for a change.
    connect(&model_, &KVTQuickCaptureCardModel::selectionChanged, this, [this] { update(model_.selection()); });
    update(model_.selection());
}

int KVTQuickCaptureCard::heightFor(const KVTTextSelection& selection)
{
    // `selected` shows the preview (172), `permissionRequired` adds the authorise button (190),
    // and the other kinds show only the status line (158). Listing every kind lets the compiler
    // warn when a kind is added.
    switch (selection.kind) {
    case KVTTextSelection::Kind::selected:
        return 172;
    case KVTTextSelection::Kind::permissionRequired:
        return 190;
    case KVTTextSelection::Kind::noSelection:
    case KVTTextSelection::Kind::unavailable:
    case KVTTextSelection::Kind::tooLong:
        break;
    }
    return 158;
}

QString KVTQuickCaptureCard::statusText(KVTTextSelection::Kind kind)
{
    // `selected` gets an empty string; `update` hides the status label in that case.
    switch (kind) {
    case KVTTextSelection::Kind::permissionRequired:
        return QStringLiteral("读取选中文字需要辅助功能权限");
    case KVTTextSelection::Kind::noSelection:
        return QStringLiteral("未选中文字");
    case KVTTextSelection::Kind::unavailable:
        return QStringLiteral("未能读取此应用的选中文字");
    case KVTTextSelection::Kind::tooLong:
        return QStringLiteral("选中内容过长，请缩小选区");
    case KVTTextSelection::Kind::selected:
        break;
    }
    return {};
}

void KVTQuickCaptureCard::update(const KVTTextSelection& selection)
{
    // One pass sets every child from the kind: preview or status, never both; collect is enabled
    // only with a selection; authorise is visible only when permission is required.
    const bool selected = selection.kind == KVTTextSelection::Kind::selected;
    // The cast holds because `preview_` is always the `PreviewText` made in the constructor. Other
    // kinds clear the text, so no stale text remains as its accessible name.
    static_cast<PreviewText*>(preview_)->setText(selected ? capturePreviewText(selection.text) : QString());
    preview_->setVisible(selected);
    status_->setText(statusText(selection.kind));
    status_->setVisible(!selected);
    collect_->setEnabled(selected);
    authorise_->setVisible(selection.kind == KVTTextSelection::Kind::permissionRequired);
    // `width` here is the class's static 260, not `QWidget::width()`; the height follows
    // `heightFor`, as the panel's does.
    setFixedSize(width, heightFor(selection));
    // Qualified because the private `update(selection)` hides `QWidget`'s `update` overloads
    // inside this class.
    QWidget::update();
}

void KVTQuickCaptureCard::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Inset by half a pixel so the 1 px outline falls on pixel centres inside the widget; radius
    // 12 matches the panel's mask.
    const QRectF frame = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    painter.setPen(QPen(KVTQuickCapturePalette::outline(), 1));
    painter.setBrush(KVTQuickCapturePalette::surface());
    painter.drawRoundedRect(frame, 12, 12);
}

} // namespace tovrin
