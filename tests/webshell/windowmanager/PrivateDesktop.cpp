// Every test of this program runs on an X server of its own, with the application on it. As in
// the program, the web engine's contexts are shared with Qt's from before the application object.

#include "fakes/PrivateDesktop.h"

#include <QCoreApplication>

namespace {

[[maybe_unused]] const auto* const privateDesktop = [] {
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    return testing::AddGlobalTestEnvironment(new tovrin::test::PrivateDesktopEnvironment);
}();

} // namespace
