/*
 * Turns the menu's symbol names into icons. A fixed table gives the theme icon name, and a bundled
 * SVG named after the symbol serves as the fallback when that file exists on disk.
 */
#include "app/tray/SymbolIcons.h"

#include <QDir>
#include <QFile>
#include <QHash>

namespace tovrin {

namespace {

const QHash<QString, QString>& themeNames()
{
    // Built once, on first use; a symbol missing from this table yields an empty name.
    static const QHash<QString, QString> names{
        {QStringLiteral("character.book.closed"), QStringLiteral("com.zentrovia.Tovrin")},
        {QStringLiteral("macwindow"), QStringLiteral("window-new")},
        {QStringLiteral("play.fill"), QStringLiteral("media-playback-start")},
        {QStringLiteral("pause.fill"), QStringLiteral("media-playback-pause")},
        {QStringLiteral("eye"), QStringLiteral("view-visible")},
        {QStringLiteral("eye.slash"), QStringLiteral("view-hidden")},
        {QStringLiteral("rectangle.stack"), QStringLiteral("window-restore")},
        {QStringLiteral("rectangle.stack.badge.minus"), QStringLiteral("window-minimize")},
        {QStringLiteral("gearshape"), QStringLiteral("preferences-system")},
        {QStringLiteral("rectangle.portrait.and.arrow.right"), QStringLiteral("system-log-out")},
        {QStringLiteral("power"), QStringLiteral("application-exit")},
    };
    return names;
}

} // namespace

SymbolIcons::SymbolIcons(QString folder)
    : folder_(std::move(folder))
{ }

QString SymbolIcons::themeName(const QString& symbol)
{
    return themeNames().value(symbol);
}

QString SymbolIcons::fallbackPath(const QString& symbol) const
{
    QString file = symbol;
    // Dots become dashes, so "eye.slash" resolves to "<folder>/symbols/eye-slash.svg".
    file.replace(QLatin1Char('.'), QLatin1Char('-'));
    return QDir(folder_).filePath(QStringLiteral("symbols/%1.svg").arg(file));
}

QIcon SymbolIcons::icon(const QString& symbol) const
{
    const QString name = themeName(symbol);
    // An unknown symbol gets an empty icon without any check on the disk.
    if (name.isEmpty()) {
        return {};
    }
    const QString fallback = fallbackPath(symbol);
    // The theme's icon wins. The bundled file is used only when the theme lacks the name, and an
    // empty icon results when the file is missing too.
    return QIcon::fromTheme(name, QFile::exists(fallback) ? QIcon(fallback) : QIcon());
}

} // namespace tovrin
