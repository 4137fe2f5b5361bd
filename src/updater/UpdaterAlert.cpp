#include "updater/UpdaterAlert.h"

#include <QApplication>
#include <QGridLayout>
#include <QLibraryInfo>
#include <QMessageBox>
#include <QSpacerItem>
#include <QTranslator>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace tovrin {

namespace {

[[noreturn]] void runAlert()
{
    // Nothing of the alert's process reaches the client's pipes.
    const int null = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    if (null >= 0) {
        ::dup2(null, STDIN_FILENO);
        ::dup2(null, STDOUT_FILENO);
    }
    if (std::getenv("DISPLAY") == nullptr && std::getenv("WAYLAND_DISPLAY") == nullptr) {
        ::_exit(1);
    }
    static char name[] = "TovrinUpdater";
    static char* arguments[] = {name, nullptr};
    int count = 1;
    QApplication application(count, arguments);
    makeFailureAlert(application)->exec();
    // Leave at once: the installer decides how the run ends.
    ::_exit(0);
}

} // namespace

std::unique_ptr<QMessageBox> makeFailureAlert(QApplication& application)
{
    // The installer links nothing of the client: it loads Qt's catalogue itself.
    auto* translator = new QTranslator(&application);
    if (!translator->load(QStringLiteral("qtbase_zh_CN"), QLibraryInfo::path(QLibraryInfo::TranslationsPath))
        || !QCoreApplication::installTranslator(translator)) {
        delete translator;
    }
    auto alert
        = std::make_unique<QMessageBox>(QMessageBox::Warning, QString(), QStringLiteral("更新未完成"), QMessageBox::Ok);
    alert->setInformativeText(QStringLiteral("请重新打开客户端，或从官网下载新版。原登录、设置和学习数据不会被清除。"));
    alert->setDefaultButton(QMessageBox::Ok);
    // A wider box, so the informative text reads in two lines rather than a narrow column.
    if (auto* grid = qobject_cast<QGridLayout*>(alert->layout())) {
        grid->addItem(new QSpacerItem(380, 0, QSizePolicy::Minimum, QSizePolicy::Expanding), grid->rowCount(), 0, 1,
            grid->columnCount());
    }
    return alert;
}

void showFailureAlert()
{
    const pid_t child = ::fork();
    if (child == 0) {
        runAlert();
    }
    if (child < 0) {
        return;
    }
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) { }
}

} // namespace tovrin
