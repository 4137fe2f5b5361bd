// The web shell module from the program's side: when the engine may not start (as root with its
// sandbox on), where the module lies in a bundle, and a module that cannot be opened.

#include "app/mainwindow/WebShellModule.h"
#include "app/mainwindow/WebSurface.h"

#include <QByteArray>
#include <QTemporaryDir>
#include <QWidget>

#include <gtest/gtest.h>

#include <optional>

namespace tovrin::test {
namespace {

// Sets or clears an environment variable for one scope.
class ScopedVariable {
public:
    ScopedVariable(const char* name, std::optional<QByteArray> value)
        : name_(name)
        , old_(qEnvironmentVariableIsSet(name) ? std::optional<QByteArray>(qgetenv(name)) : std::nullopt)
    {
        set(value);
    }
    ~ScopedVariable() { set(old_); }

private:
    void set(const std::optional<QByteArray>& value)
    {
        if (value) {
            qputenv(name_, *value);
        } else {
            qunsetenv(name_);
        }
    }
    const char* name_;
    std::optional<QByteArray> old_;
};

TEST(WebShellModuleTest, TheEngineIsRefusedOnlyToRootWithItsSandboxOn)
{
    const QString refusal = QStringLiteral(
        "以 root 身份运行时无法显示澄屿网页。请以普通用户运行，或设置 QTWEBENGINE_DISABLE_SANDBOX=1 后重新启动。");
    struct Case {
        unsigned user;
        std::optional<QByteArray> disableSandbox;
        std::optional<QByteArray> chromiumFlags;
        bool refused;
    };
    const Case cases[] = {
        {0, std::nullopt, std::nullopt, true},
        {0, std::nullopt, QByteArray("--disable-gpu"), true},
        {0, std::nullopt, QByteArray("--no-sandboxing"), true},
        {0, QByteArray("1"), std::nullopt, false},
        {0, QByteArray(""), std::nullopt, false},
        {0, std::nullopt, QByteArray("--disable-gpu --no-sandbox"), false},
        {1000, std::nullopt, std::nullopt, false},
        {1000, QByteArray("1"), std::nullopt, false},
    };
    for (const Case& item : cases) {
        SCOPED_TRACE(testing::Message() << "user " << item.user << ", QTWEBENGINE_DISABLE_SANDBOX "
                                        << item.disableSandbox.value_or("(unset)").constData() << ", flags "
                                        << item.chromiumFlags.value_or("(unset)").constData());
        const ScopedVariable sandbox("QTWEBENGINE_DISABLE_SANDBOX", item.disableSandbox);
        const ScopedVariable flags("QTWEBENGINE_CHROMIUM_FLAGS", item.chromiumFlags);
        const std::optional<QString> answer = WebShellModule::sandboxRefusal(item.user);
        EXPECT_EQ(answer.has_value(), item.refused);
        if (answer) {
            EXPECT_EQ(*answer, refusal);
        }
    }
}

TEST(WebShellModuleTest, TheModuleLiesInTheBundleAndAMissingOneMakesNoSurface)
{
    EXPECT_EQ(WebShellModule::pathIn(QStringLiteral("/opt/x/Tovrin.app")),
        QStringLiteral("/opt/x/Tovrin.app/Contents/PlugIns/libTovrinWebShell.so"));

    QTemporaryDir bundle;
    const QString path = WebShellModule::pathIn(bundle.path());
    QString error;
    EXPECT_EQ(WebShellModule::open(path, &error), nullptr);
    EXPECT_FALSE(error.isEmpty());
    QWidget parent;
    EXPECT_EQ(WebShellModule::factory(path, {})(&parent), nullptr);
}

} // namespace
} // namespace tovrin::test
