/*
 * Helpers for screenshot tests: save an image as a PNG in a folder fixed at build time (created
 * when missing), grab a widget once pending events have run, wait on a condition through the Qt
 * test event loop, and build a synthetic source image.
 */
#include "ScreenshotTestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QTest>

namespace tovrin::test {

QString saveScreenshot(const QImage& image, const QString& name)
{
    const QString folder = QStringLiteral(TOVRIN_SCREENSHOT_OUTPUT_DIR);
    QDir().mkpath(folder);
    const QString path = folder + QLatin1Char('/') + name + QStringLiteral(".png");
    image.save(path, "PNG");
    return path;
}

QImage grabWidget(QWidget& widget)
{
    // Layouts settle in posted events; let them run first.
    QCoreApplication::processEvents();
    return widget.grab().toImage();
}

bool waitUntil(const std::function<bool()>& condition, int timeoutMs)
{
    return QTest::qWaitFor(condition, timeoutMs);
}

QImage gradientImage(QSize pixelSize)
{
    QImage image(pixelSize, QImage::Format_RGB32);
    for (int y = 0; y < pixelSize.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < pixelSize.width(); ++x) {
            // Red and green reach 255 at the last column or row: in a 101-wide image x = 50 gives
            // 50·255/100 = 127. Blue alternates 60 and 180 in 40-pixel squares, and max(1, …)
            // keeps a one-pixel side from dividing by zero.
            line[x] = qRgb(x * 255 / std::max(1, pixelSize.width() - 1), y * 255 / std::max(1, pixelSize.height() - 1),
                ((x / 40 + y / 40) % 2) * 120 + 60);
        }
    }
    return image;
}

} // namespace tovrin::test
