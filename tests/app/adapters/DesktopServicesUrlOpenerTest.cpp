#include "OffscreenApplication.h"

#include "app/adapters/DesktopServicesUrlOpener.h"

#include "fakes/TaskRunner.h"

#include <QByteArray>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <vector>

namespace tovrin::test {
namespace {

// A desktop of the test's own for the opener (xdg-open): its configuration and data folders,
// no desktop environment, no browser to fall back on, and, when asked, one handler for https
// addresses: a script that records each of its arguments on a line of its own and ends with
// the given status. The process environment is restored when it goes.
class PrivateDesktop {
public:
    explicit PrivateDesktop(std::optional<int> handlerStatus)
    {
        EXPECT_TRUE(folder_.isValid());
        const QDir root(folder_.path());
        for (const char* name : {"config", "data/applications", "bin"}) {
            EXPECT_TRUE(root.mkpath(QString::fromLatin1(name)));
        }
        set("XDG_CONFIG_HOME", root.filePath("config"));
        set("XDG_CONFIG_DIRS", root.filePath("config"));
        set("XDG_DATA_HOME", root.filePath("data"));
        set("XDG_DATA_DIRS", root.filePath("data"));
        set("BROWSER", root.filePath("bin/no-such-browser"));
        // xdg-open asks the handlers only with a display named; none is opened.
        set("DISPLAY", qEnvironmentVariableIsEmpty("DISPLAY") ? QStringLiteral(":0") : qEnvironmentVariable("DISPLAY"));
        for (const char* name : {"XDG_CURRENT_DESKTOP", "DESKTOP_SESSION", "KDE_FULL_SESSION",
                 "GNOME_DESKTOP_SESSION_ID", "MATE_DESKTOP_SESSION_ID", "WAYLAND_DISPLAY"}) {
            set(name, std::nullopt);
        }
        if (!handlerStatus) {
            return;
        }
        const QString script = root.filePath("bin/record-address");
        // Written beside and renamed into place, so that the record shows whole or not at all.
        const QByteArray record = QFile::encodeName(recordPath());
        write(script,
            "#!/bin/sh\nfor argument in \"$@\"; do printf '%s\\n' \"$argument\" >> '" + record + ".part'; done\nmv '"
                + record + ".part' '" + record + "'\nexit " + QByteArray::number(*handlerStatus) + "\n");
        QFile::setPermissions(script, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        write(root.filePath("data/applications/recorder.desktop"),
            "[Desktop Entry]\nType=Application\nName=Recorder\nExec=" + QFile::encodeName(script)
                + " %u\nMimeType=x-scheme-handler/https;\n");
        write(
            root.filePath("config/mimeapps.list"), "[Default Applications]\nx-scheme-handler/https=recorder.desktop\n");
    }
    ~PrivateDesktop()
    {
        for (const auto& [name, value] : saved_) {
            if (value) {
                qputenv(name.c_str(), *value);
            } else {
                qunsetenv(name.c_str());
            }
        }
    }
    PrivateDesktop(const PrivateDesktop&) = delete;
    PrivateDesktop& operator=(const PrivateDesktop&) = delete;

    QString recordPath() const { return QDir(folder_.path()).filePath("opened.txt"); }
    // The lines the handler wrote, once it wrote some (waits a little for a detached one).
    QList<QByteArray> recorded() const
    {
        QDeadlineTimer deadline(20'000);
        while (!QFile::exists(recordPath()) && !deadline.hasExpired()) {
            QThread::msleep(20);
        }
        QFile file(recordPath());
        if (!file.open(QIODevice::ReadOnly)) {
            return {};
        }
        QByteArray text = file.readAll();
        text.chop(1);
        return text.split('\n');
    }

private:
    void set(const std::string& name, const std::optional<QString>& value)
    {
        if (!saved_.contains(name)) {
            saved_[name] = qEnvironmentVariableIsSet(name.c_str()) ? std::optional<QByteArray>(qgetenv(name.c_str()))
                                                                   : std::nullopt;
        }
        if (value) {
            qputenv(name.c_str(), value->toLocal8Bit());
        } else {
            qunsetenv(name.c_str());
        }
    }
    static void write(const QString& path, const QByteArray& text)
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text);
    }

    QTemporaryDir folder_;
    std::map<std::string, std::optional<QByteArray>> saved_;
};

// An address with characters a shell would act on, encoded as the opener receives it.
const QUrl address(QStringLiteral("https://search.example/s?wd=apple pie;$(touch x)&q='a'"));

TEST(DesktopServicesUrlOpenerTest, TheAnswerIsTheOpenersExitStatus)
{
    struct Case {
        const char* name;
        // None: no handler registered.
        std::optional<int> handlerStatus;
        bool opened;
    };
    const Case cases[] = {
        {"a handler that opens it", 0, true},
        {"a handler that fails", 4, false},
        {"no handler at all", std::nullopt, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const PrivateDesktop desktop(c.handlerStatus);
        DesktopServicesUrlOpener opener;
        EXPECT_EQ(awaitTask(opener.openAndConfirm(address)), c.opened);
        if (c.handlerStatus) {
            // One argument: the address as encoded, never split or read by a shell.
            EXPECT_EQ(desktop.recorded(), QList<QByteArray>{address.toEncoded()});
        }
    }
}

TEST(DesktopServicesUrlOpenerTest, OpeningWithoutConfirmationHandsTheAddressOver)
{
    const PrivateDesktop desktop(0);
    DesktopServicesUrlOpener opener;
    EXPECT_TRUE(opener.open(address));
    EXPECT_EQ(desktop.recorded(), QList<QByteArray>{address.toEncoded()});

    EXPECT_FALSE(opener.open(QUrl())) << "no address, nothing opened";
    EXPECT_FALSE(awaitTask(opener.openAndConfirm(QUrl())));
    DesktopServicesUrlOpener missing(QStringLiteral("/nonexistent/xdg-open"));
    EXPECT_FALSE(missing.open(address));
    EXPECT_FALSE(awaitTask(missing.openAndConfirm(address)));
}

} // namespace
} // namespace tovrin::test
