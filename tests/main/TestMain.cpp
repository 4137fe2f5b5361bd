// The one main() of every test program. The program's CMake call chooses the application object
// (TOVRIN_TEST_APP_NONE, _CORE, _GUI or _WEB); a child mode named by the first argument runs in
// place of the tests, once the application object exists.

#include "testsupport/ChildMode.h"

#include <gtest/gtest.h>

#include <cstring>

#if defined(TOVRIN_TEST_APP_CORE)
#include <QCoreApplication>
#elif defined(TOVRIN_TEST_APP_GUI) || defined(TOVRIN_TEST_APP_WEB)
#include <QApplication>
#endif

int main(int argc, char** argv)
{
#if defined(TOVRIN_TEST_APP_GUI) || defined(TOVRIN_TEST_APP_WEB)
    // Listing the tests (CTest's discovery while building) needs no display.
    for (int index = 1; index < argc; ++index) {
        if (std::strcmp(argv[index], "--gtest_list_tests") == 0 && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
            qputenv("QT_QPA_PLATFORM", "offscreen");
        }
    }
#endif
#if defined(TOVRIN_TEST_APP_CORE)
    QCoreApplication application(argc, argv);
#elif defined(TOVRIN_TEST_APP_GUI)
    QApplication application(argc, argv);
#elif defined(TOVRIN_TEST_APP_WEB)
    // Qt WebEngine shares OpenGL contexts with the widgets; it must be set before the
    // application object is made.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication application(argc, argv);
#endif
    if (auto status = tovrin::test::runChildMode(argc, argv)) {
        return *status;
    }
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
