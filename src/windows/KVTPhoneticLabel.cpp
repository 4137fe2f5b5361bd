/*
 * Draws one line of bracketed IPA and reports its natural size to layouts. set() works out the
 * shown text, font and colour, and asks for relayout and repaint only when one of them changed.
 * sizeHint() measures that text. paintEvent() centres the text vertically and elides it when the
 * width is below the hint.
 */
#include "windows/KVTPhoneticLabel.h"

#include "model/KVTPhoneticPresentation.h"
#include "windows/PanelColors.h"
#include "windows/PanelFont.h"
#include "windows/WordWindowAccessibility.h"
#include "windows/WrappedTextLayout.h"

#include <QFontMetricsF>
#include <QPainter>

#include <cmath>

namespace tovrin {

KVTPhoneticLabel::KVTPhoneticLabel(QWidget* parent)
    : QWidget(parent)
    , font_(font(22))
{
    installWordWindowAccessibility();
    // Mouse events go to the widgets beneath the label.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void KVTPhoneticLabel::set(const QString& ipa, std::int64_t fontSize, const QColor& color)
{
    const QFont newFont = font(fontSize);
    const QColor newColor = drawColor(color);
    // The check runs on the converted font and colour, so a word size that maps to the same
    // phonetic font changes nothing.
    if (ipa == ipa_ && newFont == font_ && newColor == color_) {
        return;
    }
    ipa_ = ipa;
    shown_ = text(ipa);
    font_ = newFont;
    color_ = newColor;
    setAccessibleName(accessibleNameFor(ipa));
    updateGeometry();
    update();
}

QString KVTPhoneticLabel::text(const QString& ipa)
{
    return QString::fromStdString(KVTPhoneticPresentation::bracketedIPA(ipa.toStdString()));
}

QFont KVTPhoneticLabel::font(std::int64_t fontSize)
{
    return systemPanelFont(phoneticFontSize(fontSize));
}

QColor KVTPhoneticLabel::drawColor(const QColor& color)
{
    return withOpacity(color, 0.72);
}

QString KVTPhoneticLabel::accessibleNameFor(const QString& ipa)
{
    return QStringLiteral("音标 ") + ipa;
}

QSize KVTPhoneticLabel::sizeHint() const
{
    if (shown_.isEmpty()) {
        return {0, 0};
    }
    const auto metrics = WrappedTextLayout::measureLine(shown_, font_);
    return {static_cast<int>(std::ceil(metrics.width)), static_cast<int>(std::ceil(metrics.height()))};
}

QString KVTPhoneticLabel::shownText() const
{
    if (shown_.isEmpty() || width() >= sizeHint().width()) {
        return shown_;
    }
    return QFontMetricsF(font_).elidedText(shown_, Qt::ElideRight, width());
}

QSize KVTPhoneticLabel::minimumSizeHint() const
{
    // A zero minimum width lets a layout squeeze the label to nothing, while its height stays that
    // of one line.
    return {0, sizeHint().height()};
}

void KVTPhoneticLabel::paintEvent(QPaintEvent*)
{
    if (shown_.isEmpty()) {
        return;
    }
    QPainter painter(this);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setFont(font_);
    painter.setPen(color_);
    const auto metrics = WrappedTextLayout::measureLine(shown_, font_);
    // This centres the line's box, and drawing at top + ascent puts the baseline inside it. For
    // example, height 30, line height 24 and ascent 19 give top 3 and baseline 22.
    const double top = (height() - metrics.height()) / 2;
    painter.drawText(QPointF(0, top + metrics.ascent), shownText());
}

} // namespace tovrin
