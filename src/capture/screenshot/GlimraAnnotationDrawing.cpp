/*
 * Draws one annotation onto a painter in y-up editor space. The `draw` method saves the painter
 * state, sets a round-capped pen from the annotation's colour and width, and then branches on the
 * tool: strokes and dots for arrow and rectangle, clipped wrapped text for text, and a delegated
 * pixelation for mosaic. Text is drawn through `drawUpright` so it does not come out mirrored. A
 * single `restore` undoes the pen, brush, hints, clip and transform together.
 */
#include "capture/screenshot/GlimraAnnotationDrawing.h"

#include "capture/screenshot/GlimraPixelateRenderer.h"
#include "capture/screenshot/model/EditorRect.h"

#include <QGuiApplication>
#include <QPen>
#include <QTextOption>

#include <algorithm>
#include <cmath>

namespace tovrin {

void GlimraAnnotationDrawing::draw(
    const CaptureAnnotation& annotation, QPainter& painter, const QImage& source, const QSizeF& size)
{
    painter.save();
    QPen pen(annotation.color, annotation.lineWidth, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    painter.setRenderHint(QPainter::Antialiasing, true);
    switch (annotation.tool) {
    // A selection annotation draws nothing.
    case CaptureTool::selection:
        break;
    case CaptureTool::arrow:
    case CaptureTool::rectangle:
        if (const auto path = annotation.strokePath()) {
            painter.drawPath(path->linePath());
            // A subpath without length: the dot that the pen's round caps make of it.
            painter.setPen(Qt::NoPen);
            painter.setBrush(annotation.color);
            // A radius of half the line width gives each dot the same diameter as the stroke.
            for (const QPointF& dot : path->dots()) {
                painter.drawEllipse(dot, annotation.lineWidth / 2, annotation.lineWidth / 2);
            }
        }
        break;
    case CaptureTool::text: {
        const QRectF box = annotation.rect();
        // The clip is intersected with any clip the caller set. The closing `restore` removes it
        // again.
        painter.setClipRect(box, Qt::IntersectClip);
        painter.setRenderHint(QPainter::TextAntialiasing, true);
        drawUpright(painter, box, [&annotation](QPainter& upright, const QRectF& local) {
            upright.setFont(textFont(annotation.fontSize));
            upright.setPen(annotation.color);
            QTextOption option(Qt::AlignLeft | Qt::AlignTop);
            option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
            upright.drawText(local, annotation.text, option);
        });
        break;
    }
    case CaptureTool::mosaic: {
        const QRectF region = annotation.rect();
        GlimraPixelateRenderer::drawPixelatedRegion(painter, source, size, region, region, annotation.pixelSize);
        break;
    }
    }
    painter.restore();
}

void GlimraAnnotationDrawing::drawUpright(
    QPainter& painter, const QRectF& box, const std::function<void(QPainter& upright, const QRectF& localBox)>& draw)
{
    painter.save();
    // The origin moves to the box's top-left corner in y-up space, and y is then flipped. For a
    // box spanning x 10..110 and y 20..70, local (0, 0) lands at (10, 70) and local (0, 50) lands
    // at (10, 20).
    painter.translate(editor::minX(box), editor::maxY(box));
    painter.scale(1, -1);
    // Taking the absolute width and height keeps the local rectangle positive even when the box's
    // size is negative.
    draw(painter, QRectF(0, 0, std::abs(box.width()), std::abs(box.height())));
    painter.restore();
}

QFont GlimraAnnotationDrawing::textFont(double fontSize)
{
    QFont font = QGuiApplication::font();
    // The size is rounded to whole pixels with a minimum of 1. For example, 13.6 becomes 14 and
    // 0.4 becomes 1.
    font.setPixelSize(std::max(1, static_cast<int>(std::lround(fontSize))));
    return font;
}

} // namespace tovrin
