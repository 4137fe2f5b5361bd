#pragma once

#include <QImage>
#include <QString>
#include <QWidget>

#include <functional>

namespace tovrin::test {

// Writes `image` as "<name>.png" into the test build's screenshot folder, for a person to
// look at; returns the file's path.
QString saveScreenshot(const QImage& image, const QString& name);
// The widget as it paints itself, at its device pixel ratio.
QImage grabWidget(QWidget& widget);

// Runs the event loop until `condition` holds or `timeoutMs` passes; whether it holds.
bool waitUntil(const std::function<bool()>& condition, int timeoutMs = 10000);

// A source image of `pixelSize` for editor tests: a horizontal red ramp over a vertical
// green ramp, so that every pixel tells where it came from.
QImage gradientImage(QSize pixelSize);

} // namespace tovrin::test
