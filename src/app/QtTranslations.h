#pragma once

class QCoreApplication;
class QTranslator;

namespace tovrin {

// Installs Qt's own Simplified Chinese catalogue (qtbase_zh_CN from Qt's translations folder) on
// `application`, so that what Qt draws itself (the file dialog, the standard buttons of message
// boxes, the text fields' context menus) speaks the program's one language. The translator
// belongs to `application`; none when the catalogue is not installed (Qt then stays English).
QTranslator* installQtTranslations(QCoreApplication& application);

} // namespace tovrin
