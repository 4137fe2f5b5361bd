#pragma once

#include <QIcon>
#include <QString>

namespace tovrin {

// The icons of the tray menu: each symbol name maps to a freedesktop theme icon, with the
// program's own drawing ("<folder>/symbols/<symbol>.svg") where the theme has none.
class SymbolIcons {
public:
    // `folder` is the icons folder of the bundle's resources.
    explicit SymbolIcons(QString folder);

    // The icon of a symbol ("play.fill", "eye.slash", …); an empty icon for an unknown one.
    QIcon icon(const QString& symbol) const;
    // The theme icon name a symbol maps to, or the empty text.
    static QString themeName(const QString& symbol);
    // The bundled drawing of a symbol.
    QString fallbackPath(const QString& symbol) const;

private:
    QString folder_;
};

} // namespace tovrin
