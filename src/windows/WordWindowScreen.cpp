/*
 * Takes a snapshot of the application's screens as WordWindowScreen values in screen coordinates,
 * converting both the full and the available geometry through one ScreenSpace taken from the
 * current primary screen. currentFrames does the same conversion for the frames alone, skipping
 * identifiers and the primary check.
 */
#include "windows/WordWindowScreen.h"

#include "windows/ScreenSpace.h"

#include <QGuiApplication>
#include <QScreen>

namespace tovrin {

namespace {

PanelRect panelRect(const QRectF& rect)
{
    return {rect.x(), rect.y(), rect.width(), rect.height()};
}

} // namespace

std::vector<WordWindowScreen> WordWindowScreen::current(bool withIdentifiers)
{
    std::vector<WordWindowScreen> screens;
    const ScreenSpace space = ScreenSpace::current();
    const QScreen* primary = QGuiApplication::primaryScreen();
    for (const QScreen* screen : QGuiApplication::screens()) {
        // isMain compares each screen pointer with the primary screen read once before the loop.
        screens.push_back({withIdentifiers ? screenID(*screen) : std::string(),
            panelRect(space.fromGlobal(QRectF(screen->geometry()))),
            panelRect(space.fromGlobal(QRectF(screen->availableGeometry()))), screen == primary});
    }
    return screens;
}

std::vector<PanelRect> WordWindowScreen::currentFrames()
{
    std::vector<PanelRect> frames;
    const ScreenSpace space = ScreenSpace::current();
    for (const QScreen* screen : QGuiApplication::screens()) {
        frames.push_back(panelRect(space.fromGlobal(QRectF(screen->geometry()))));
    }
    return frames;
}

std::string WordWindowScreen::screenID(const QScreen& screen)
{
    // A serial number tells apart two monitors of the same model; without one, the platform's
    // screen name is used.
    const QString serial = screen.serialNumber();
    if (!serial.isEmpty()) {
        return (screen.manufacturer() + QLatin1Char(' ') + screen.model() + QLatin1Char(' ') + serial).toStdString();
    }
    return screen.name().toStdString();
}

} // namespace tovrin
