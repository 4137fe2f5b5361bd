// The web shell module from the program's side: when the engine may not start (as root with its
// sandbox on), where the module lies in a bundle, and which modules are opened: only the one the
// bundle's seal lists, of this build (stand-ins built beside the tests, in webshellmodule/).

#include "app/mainwindow/WebShellModule.h"
#include "app/mainwindow/WebSurface.h"

#include "platform/seal/BundleSeal.h"
#include "platform/seal/SealKey.h"
#include "platform/seal/SealTrust.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QWidget>

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <memory>
#include <optional>

namespace tovrin::test {
namespace {

// Sets or clears an environment variable for one scope.
class ScopedVariable {
public:
    // Saves whether the variable was set, and its value, before applying the new one, so the
    // destructor can put back the exact earlier state. That includes telling unset apart from set
    // to an empty value.
    ScopedVariable(const char* name, std::optional<QByteArray> value)
        : name_(name)
        , old_(qEnvironmentVariableIsSet(name) ? std::optional<QByteArray>(qgetenv(name)) : std::nullopt)
    {
        set(value);
    }
    // Restores the saved state. Two of these in one scope are destroyed in reverse order of
    // declaration, so each puts back what it saw.
    ~ScopedVariable() { set(old_); }

private:
    // nullopt unsets the variable, and any value, even an empty one, sets it. The cases depend on
    // this: QTWEBENGINE_DISABLE_SANDBOX set to "" is expected not to be refused.
    void set(const std::optional<QByteArray>& value)
    {
        if (value) {
            qputenv(name_, *value);
        } else {
            qunsetenv(name_);
        }
    }
    // Only the pointer is kept, so the name must outlive the object; every caller here passes a
    // string literal.
    const char* name_;
    std::optional<QByteArray> old_;
};

TEST(WebShellModuleTest, TheEngineIsRefusedOnlyToRootWithItsSandboxOn)
{
    const QString refusal = QStringLiteral(
        "以 root 身份运行时无法显示澄屿网页。请以普通用户运行，或设置 QTWEBENGINE_DISABLE_SANDBOX=1 后重新启动。");
    // user is the user id passed to sandboxRefusal, where 0 is root; each optional left as nullopt
    // means the variable is unset for that case.
    struct Case {
        unsigned user;
        std::optional<QByteArray> disableSandbox;
        std::optional<QByteArray> chromiumFlags;
        bool refused;
    };
    // Only root is refused, and only while QTWEBENGINE_DISABLE_SANDBOX is unset and the flags hold
    // no whole "--no-sandbox" token. "--no-sandboxing" is still refused, and "--disable-gpu
    // --no-sandbox" is not.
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
        // Failures name the case; value_or prints "(unset)" for a variable the case leaves unset.
        SCOPED_TRACE(testing::Message() << "user " << item.user << ", QTWEBENGINE_DISABLE_SANDBOX "
                                        << item.disableSandbox.value_or("(unset)").constData() << ", flags "
                                        << item.chromiumFlags.value_or("(unset)").constData());
        // Both variables are applied in every case, unset ones too, so neither the outer
        // environment nor an earlier case leaks in.
        const ScopedVariable sandbox("QTWEBENGINE_DISABLE_SANDBOX", item.disableSandbox);
        const ScopedVariable flags("QTWEBENGINE_CHROMIUM_FLAGS", item.chromiumFlags);
        // The user id is an argument, so the root cases run without the test being root.
        const std::optional<QString> answer = WebShellModule::sandboxRefusal(item.user);
        EXPECT_EQ(answer.has_value(), item.refused);
        // The message is compared only when a refusal came back.
        if (answer) {
            EXPECT_EQ(*answer, refusal);
        }
    }
}

TEST(WebShellModuleTest, TheModuleLiesInTheBundleAndAMissingOneMakesNoSurface)
{
    // pathIn appends Contents/PlugIns/libTovrinWebShell.so to the bundle path as given.
    EXPECT_EQ(WebShellModule::pathIn(QStringLiteral("/opt/x/Tovrin.app")),
        QStringLiteral("/opt/x/Tovrin.app/Contents/PlugIns/libTovrinWebShell.so"));

    // A new empty temporary folder, so the module path names no file.
    QTemporaryDir bundle;
    const QString path = WebShellModule::pathIn(bundle.path());
    QString error;
    // The two-argument open fails on a missing file with nullptr and a non-empty error.
    EXPECT_EQ(WebShellModule::open(path, &error), nullptr);
    EXPECT_FALSE(error.isEmpty());
    QWidget parent;
    // The factory built for a missing module still gives a callable, and calling it yields a null
    // surface.
    EXPECT_EQ(WebShellModule::factory(path, {})(&parent), nullptr);
}

// A bundle in a temporary folder with a stand-in module at Contents/PlugIns/libTovrinWebShell.so,
// sealed, then changed as a case says; the loader must open only the module the seal lists, of
// this build.
TEST(WebShellModuleTest, OnlyTheSealedModuleOfThisBuildIsOpened)
{
    // Two fresh keys; only the first one's public key is trusted, so a seal made with otherKey
    // must be rejected.
    const seal::SealPrivateKey key = seal::SealPrivateKey::generate();
    const seal::SealPrivateKey otherKey = seal::SealPrivateKey::generate();
    const seal::SealTrust trust({key.publicKey()});
    // Paths of two module files built beside the tests: one carrying this build's tag, one
    // carrying another tag.
    const QString thisBuild = QStringLiteral(TOVRIN_STAND_IN_MODULE_THIS_BUILD);
    const QString otherBuild = QStringLiteral(TOVRIN_STAND_IN_MODULE_OTHER_BUILD);

    // The ASSERT macros return from the enclosing function, so these lambdas return void and abort
    // only the change, not the test.
    const auto truncate = [](const QString& path) { ASSERT_EQ(::truncate(QFile::encodeName(path), 4096), 0); };
    // Puts a named pipe at the module's path, so the path still exists but is not a regular file.
    const auto fifo = [](const QString& path) {
        ASSERT_TRUE(QFile::remove(path));
        ASSERT_EQ(::mkfifo(QFile::encodeName(path), 0644), 0);
    };
    // The same size, one byte of its section headers (which the loader never reads) changed.
    const auto changeLastByte = [](const QString& path) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        ASSERT_TRUE(file.seek(file.size() - 1));
        char byte = 0;
        ASSERT_TRUE(file.getChar(&byte));
        ASSERT_TRUE(file.seek(file.size() - 1));
        ASSERT_TRUE(file.putChar(char(byte ^ 0x5a)));
    };
    const auto remove = [](const QString& path) { ASSERT_TRUE(QFile::remove(path)); };
    // Captures otherBuild by reference; this is valid because cases is used only within this test
    // body.
    const auto replaceWithOtherBuild = [&](const QString& path) {
        ASSERT_TRUE(QFile::remove(path));
        ASSERT_TRUE(QFile::copy(otherBuild, path));
    };

    enum class Sealed { byTrustedKey, byOtherKey, none };
    struct Case {
        const char* name;
        QString module;
        Sealed sealed;
        // An empty function means nothing changes after sealing.
        std::function<void(const QString&)> afterSeal;
        bool opens;
    };
    // Only the first case opens. Each other case breaks one condition: the build, the bytes after
    // sealing, the file type, the presence of the file, the signing key or the seal.
    const Case cases[] = {
        {"the sealed module of this build", thisBuild, Sealed::byTrustedKey, {}, true},
        {"a sealed module of another build", otherBuild, Sealed::byTrustedKey, {}, false},
        {"a module of another build in place of the sealed one", thisBuild, Sealed::byTrustedKey, replaceWithOtherBuild,
            false},
        {"truncated to 4 KiB", thisBuild, Sealed::byTrustedKey, truncate, false},
        {"a FIFO in its place", thisBuild, Sealed::byTrustedKey, fifo, false},
        {"the same size with another digest", thisBuild, Sealed::byTrustedKey, changeLastByte, false},
        {"missing", thisBuild, Sealed::byTrustedKey, remove, false},
        {"sealed by a key that is not trusted", thisBuild, Sealed::byOtherKey, {}, false},
        {"in a bundle without a seal", thisBuild, Sealed::none, {}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets its own folder, deleted when the iteration ends, so no file from one case
        // is left for the next.
        QTemporaryDir folder;
        const QString bundle = folder.filePath(QStringLiteral("Tovrin.app"));
        const QString path = WebShellModule::pathIn(bundle);
        // Creates Contents/PlugIns inside the bundle.
        ASSERT_TRUE(QDir().mkpath(QFileInfo(path).path()));
        ASSERT_TRUE(QFile::copy(c.module, path));
        // The module is copied before sealing, so the seal covers those bytes; anything afterSeal
        // does breaks the match.
        if (c.sealed != Sealed::none) {
            seal::BundleSeal::seal(
                bundle.toStdString(), "com.zentrovia.Tovrin", c.sealed == Sealed::byTrustedKey ? key : otherKey);
        }
        if (c.afterSeal) {
            c.afterSeal(path);
        }

        QString error;
        // Opening with a trust set checks the bundle's seal against the trusted keys before
        // returning the entry.
        const WebShellEntry entry = WebShellModule::open(path, trust, &error);
        // Opening and an empty error must agree both ways; the error text is printed when they
        // disagree.
        EXPECT_EQ(entry != nullptr, c.opens) << error.toStdString();
        EXPECT_EQ(error.isEmpty(), c.opens) << error.toStdString();
        if (entry) {
            WebShellOptions options;
            // The module names its surface after profileName, so the objectName check shows the
            // options reached the entry.
            options.profileName = QStringLiteral("StandIn");
            QWidget parent;
            // parent is declared first, so the surface is destroyed before its parent widget.
            const std::unique_ptr<WebSurface> surface(entry(&options, &parent));
            ASSERT_NE(surface, nullptr);
            EXPECT_EQ(surface->objectName(), QStringLiteral("StandIn"));
            EXPECT_EQ(surface->widget()->parentWidget(), &parent);
        }
    }
}

// What runs is what was checked: bytes written into the installed module in place once it has
// been checked never reach the code the loader mapped (a writer racing the check would otherwise
// change the code after its digest matched).
TEST(WebShellModuleTest, BytesWrittenIntoTheInstalledModuleNeverReachTheLoadedOne)
{
    const seal::SealPrivateKey key = seal::SealPrivateKey::generate();
    const seal::SealTrust trust({key.publicKey()});
    QTemporaryDir folder;
    const QString bundle = folder.filePath(QStringLiteral("Tovrin.app"));
    const QString path = WebShellModule::pathIn(bundle);
    ASSERT_TRUE(QDir().mkpath(QFileInfo(path).path()));
    ASSERT_TRUE(QFile::copy(QStringLiteral(TOVRIN_STAND_IN_MODULE_THIS_BUILD), path));
    // Owner read, write and execute, so the test can write into the file after it has been loaded.
    ASSERT_TRUE(QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    seal::BundleSeal::seal(bundle.toStdString(), "com.zentrovia.Tovrin", key);

    QString error;
    const WebShellEntry entry = WebShellModule::open(path, trust, &error);
    ASSERT_NE(entry, nullptr) << error.toStdString();
    // dladdr finds the loaded object that holds the entry's address; dli_fname is the file that
    // object was loaded from.
    Dl_info loaded{};
    ASSERT_NE(::dladdr(reinterpret_cast<void*>(entry), &loaded), 0);
    // RTLD_NOLOAD gives a handle only to an object already loaded, and never loads it again; the
    // handle is released by the dlclose at the end.
    void* handle = ::dlopen(loaded.dli_fname, RTLD_NOW | RTLD_NOLOAD);
    ASSERT_NE(handle, nullptr);
    const auto* tag = static_cast<const char*>(::dlsym(handle, webShellBuildTagName));
    ASSERT_NE(tag, nullptr);
    // The tag read from the loaded image matches this build before anything is written.
    ASSERT_EQ(QByteArray(tag), WebShellModule::buildTag());

    // Every copy of the build tag in the installed file is overwritten where it lies.
    QFile installed(path);
    ASSERT_TRUE(installed.open(QIODevice::ReadWrite));
    // The whole file is read once, so every offset found below refers to the bytes as installed.
    const QByteArray bytes = installed.readAll();
    // The replacement has the tag's length, so the file's size and layout do not change.
    const QByteArray overwritten(WebShellModule::buildTag().size(), 'X');
    int copies = 0;
    // Searching again from at + 1 finds every occurrence, including ones that overlap.
    for (qsizetype at = bytes.indexOf(WebShellModule::buildTag()); at >= 0;
         at = bytes.indexOf(WebShellModule::buildTag(), at + 1)) {
        ASSERT_TRUE(installed.seek(at));
        ASSERT_EQ(installed.write(overwritten), overwritten.size());
        ++copies;
    }
    // At least one copy must have been overwritten, otherwise the check below would prove nothing.
    ASSERT_GT(copies, 0);
    // Closing flushes the writes to the file before the loaded tag is read again.
    installed.close();

    // tag still points into the mapped image. If that image shared pages with the installed file,
    // the Xs would show here.
    EXPECT_EQ(std::string(tag), WebShellModule::buildTag().toStdString())
        << "the loaded module's build tag changed with the installed file";
    ::dlclose(handle);
}

} // namespace
} // namespace tovrin::test
