#include "app/mainwindow/WebShellModule.h"

#include "app/AppEnvironment.h"
#include "app/mainwindow/WebSurface.h"
#include "client/BuildConfiguration.h"

#include "platform/seal/BundleSeal.h"
#include "platform/seal/BundleTree.h"
#include "platform/seal/SealError.h"
#include "platform/seal/SealTrust.h"
#include "platform/seal/Sha256.h"

#include "WebShellBuildTag.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

namespace tovrin {

QString WebShellModule::pathIn(const QString& bundleFolder)
{
    return QDir(bundleFolder).filePath(QStringLiteral("Contents/PlugIns/libTovrinWebShell.so"));
}

WebShellOptions WebShellModule::options(const AppEnvironment& environment)
{
    WebShellOptions result;
    result.storageFolder = environment.dataFolder + QStringLiteral("/WebEngine");
    result.cacheFolder = environment.cacheFolder + QStringLiteral("/WebEngine");
    result.userAgentSuffix = QStringLiteral(" Tovrin/") + QString::fromStdString(BuildConfiguration::appVersion());
    return result;
}

std::optional<QString> WebShellModule::sandboxRefusal(unsigned effectiveUser)
{
    if (effectiveUser != 0 || qEnvironmentVariableIsSet("QTWEBENGINE_DISABLE_SANDBOX")) {
        return std::nullopt;
    }
    const QStringList flags
        = qEnvironmentVariable("QTWEBENGINE_CHROMIUM_FLAGS").split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (flags.contains(QStringLiteral("--no-sandbox"))) {
        return std::nullopt;
    }
    return QStringLiteral("以 root 身份运行时无法显示澄屿网页。请以普通用户运行，或设置 "
                          "QTWEBENGINE_DISABLE_SANDBOX=1 后重新启动。");
}

QByteArray WebShellModule::buildTag()
{
    return QByteArrayLiteral(TOVRIN_WEB_SHELL_BUILD_TAG);
}

namespace {

// Why a module is refused; the text goes to standard error.
class Refusal : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The SHA-256 of what the descriptor reads from its start, and the byte count; it stops reading
// once more than `limit` bytes came (a file that keeps growing).
seal::FileHash hashDescriptor(int descriptor, std::uint64_t limit)
{
    seal::Sha256 hash;
    std::uint64_t size = 0;
    std::vector<std::uint8_t> buffer(1 << 16);
    for (;;) {
        const ssize_t count = ::pread(descriptor, buffer.data(), buffer.size(), off_t(size));
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count < 0) {
            throw Refusal(std::string("cannot read the module: ") + std::strerror(errno));
        }
        if (count == 0) {
            break;
        }
        hash.update(std::span<const std::uint8_t>(buffer.data(), std::size_t(count)));
        size += std::uint64_t(count);
        if (size > limit) {
            break;
        }
    }
    const seal::Sha256::Digest digest = hash.finish();
    return {size, seal::hexText(digest)};
}

// Opens, checks and loads the module; answers its entry or throws Refusal.
WebShellEntry load(const QString& path, const seal::SealTrust& trust)
{
    // "<bundle>/Contents/PlugIns/<name>": the seal of <bundle> lists it as "Contents/PlugIns/<name>".
    const QFileInfo module(QDir::cleanPath(QFileInfo(path).absoluteFilePath()));
    const QFileInfo plugIns(module.path());
    const QFileInfo contents(plugIns.path());
    if (module.fileName().isEmpty() || plugIns.fileName() != QLatin1String("PlugIns")
        || contents.fileName() != QLatin1String("Contents")) {
        throw Refusal("the module lies outside a bundle's Contents/PlugIns");
    }
    const QString bundle = contents.path();
    const std::string name = module.fileName().toStdString();

    seal::FileDescriptor bundleFolder(
        ::open(QFile::encodeName(bundle).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!bundleFolder) {
        throw Refusal(std::string("cannot open the bundle: ") + std::strerror(errno));
    }
    seal::FileDescriptor contentsFolder;
    seal::FileDescriptor plugInsFolder;
    try {
        contentsFolder = seal::openDirectoryAt(bundleFolder.get(), "Contents");
        plugInsFolder = seal::openDirectoryAt(contentsFolder.get(), "PlugIns");
    } catch (const seal::SealError& failure) {
        throw Refusal(failure.what());
    }
    // Non-blocking: a FIFO or a device in its place neither blocks the open nor is read.
    const seal::FileDescriptor file(
        ::openat(plugInsFolder.get(), name.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY));
    if (!file) {
        throw Refusal(std::string("cannot open the module: ") + std::strerror(errno));
    }
    struct stat status { };
    if (::fstat(file.get(), &status) != 0 || !S_ISREG(status.st_mode)) {
        throw Refusal("the module is no regular file");
    }
    seal::BundleItem sealed;
    try {
        sealed = seal::BundleSeal::sealedItem(contentsFolder.get(), "Contents/PlugIns/" + name, trust);
    } catch (const seal::SealError& failure) {
        throw Refusal(failure.what());
    }
    if (sealed.type != seal::BundleItem::Type::file || sealed.size != std::uint64_t(status.st_size)) {
        throw Refusal("the module is not the file the bundle's seal lists");
    }
    const seal::FileHash found = hashDescriptor(file.get(), sealed.size);
    if (found.size != sealed.size || found.sha256 != sealed.sha256) {
        throw Refusal("the module's digest is not the one the bundle's seal lists");
    }

    // Loaded through the descriptor that was hashed: whatever the path names by now, the loader
    // maps the very file whose bytes were checked. The loader takes a name it loaded before for
    // the object it loaded then, and descriptor numbers come again: each load gets a name of its
    // own ("/proc/self/fd/./N", "/proc/self/fd/././N", …).
    static int loads = 0;
    std::string loaded = "/proc/self/fd/";
    for (int alias = 0; alias < loads; ++alias) {
        loaded += "./";
    }
    ++loads;
    loaded += std::to_string(file.get());
    void* handle = ::dlopen(loaded.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char* reason = ::dlerror();
        throw Refusal(std::string("the loader refused the module: ") + (reason ? reason : "unknown reason"));
    }
    // A module once loaded is never unloaded, even when refused below: the engine's libraries it
    // brought in may not be.
    const auto* tag = static_cast<const char*>(::dlsym(handle, webShellBuildTagName));
    if (!tag || QByteArray(tag) != WebShellModule::buildTag()) {
        throw Refusal("the module belongs to another build (tag " + std::string(tag ? tag : "none") + ", expected "
            + WebShellModule::buildTag().toStdString() + ")");
    }
    auto entry = reinterpret_cast<WebShellEntry>(::dlsym(handle, webShellEntryName));
    if (!entry) {
        throw Refusal("the module has no entry");
    }
    return entry;
}

} // namespace

WebShellEntry WebShellModule::open(const QString& path, QString* error)
{
    return open(path, seal::SealTrust::builtIn(), error);
}

WebShellEntry WebShellModule::open(const QString& path, const seal::SealTrust& trust, QString* error)
{
    static std::map<QString, WebShellEntry> opened;
    if (const auto found = opened.find(path); found != opened.end()) {
        return found->second;
    }
    try {
        const WebShellEntry entry = load(path, trust);
        opened.emplace(path, entry);
        return entry;
    } catch (const Refusal& refusal) {
        if (error) {
            *error = QString::fromStdString(refusal.what());
        }
        return nullptr;
    }
}

ZentroviaMainWindow::SurfaceFactory WebShellModule::factory(QString path, WebShellOptions options)
{
    return [path = std::move(path), options = std::move(options)](QWidget* parent) -> std::unique_ptr<WebSurface> {
        QString error;
        const WebShellEntry entry = open(path, &error);
        if (!entry) {
            std::fprintf(stderr, "Tovrin: cannot open the web shell: %s\n", qPrintable(error));
            return nullptr;
        }
        return std::unique_ptr<WebSurface>(entry(&options, parent));
    };
}

} // namespace tovrin
