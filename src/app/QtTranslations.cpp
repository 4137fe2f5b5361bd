/*
 * Loads Qt's catalogue from Qt's translations folder into a translator owned by `application` and
 * installs it. On any failure it gives no translator.
 */
#include "app/QtTranslations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>

namespace tovrin {

QTranslator* installQtTranslations(QCoreApplication& application)
{
    auto* translator = new QTranslator(&application);
    if (!translator->load(QStringLiteral("qtbase_zh_CN"), QLibraryInfo::path(QLibraryInfo::TranslationsPath))
        || !QCoreApplication::installTranslator(translator)) {
        // A translator that failed to load or install is deleted here rather than left as a child
        // of `application`.
        delete translator;
        return nullptr;
    }
    return translator;
}

} // namespace tovrin
