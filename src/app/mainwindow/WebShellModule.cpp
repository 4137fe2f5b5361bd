#include "app/mainwindow/WebShellModule.h"

#include "app/AppEnvironment.h"
#include "app/mainwindow/WebSurface.h"
#include "client/BuildConfiguration.h"

#include "platform/file/LocalFile.h"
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
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <span>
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

// A private, anonymous copy of the module's bytes, filled while they are hashed and sealed
// against every change once full: what the loader maps is exactly what was checked, whatever
// happens to the installed file meanwhile.
class ModuleCopy {
public:
    ModuleCopy()
        : descriptor_(::memfd_create("libTovrinWebShell.so", MFD_CLOEXEC | MFD_ALLOW_SEALING))
    {
        if (!descriptor_) {
            throw Refusal(std::string("cannot make a copy of the module: ") + std::strerror(errno));
        }
    }

    // Appends bytes to the copy.
    void append(std::span<const std::uint8_t> bytes)
    {
        if (!platform::writeAll(descriptor_.get(), bytes.data(), bytes.size())) {
            throw Refusal(std::string("cannot make a copy of the module: ") + std::strerror(errno));
        }
    }

    // Forbids every later write, growth or shrink of the copy; answers its descriptor.
    int seal()
    {
        if (::fcntl(descriptor_.get(), F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL) != 0) {
            throw Refusal(std::string("cannot seal the copy of the module: ") + std::strerror(errno));
        }
        return descriptor_.get();
    }

private:
    platform::FileDescriptor descriptor_;
};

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
    platform::RegularFile file;
    try {
        file = platform::openRegularFile(plugInsFolder.get(), name);
    } catch (const platform::LocalFileError& failure) {
        if (failure.reason() == platform::LocalFileError::Reason::notRegularFile) {
            throw Refusal("the module is no regular file");
        }
        throw Refusal(std::string("cannot open the module: ") + std::strerror(failure.systemError()));
    }
    seal::BundleItem sealed;
    try {
        sealed = seal::BundleSeal::sealedItem(contentsFolder.get(), "Contents/PlugIns/" + name, trust);
    } catch (const seal::SealError& failure) {
        throw Refusal(failure.what());
    }
    if (sealed.type != seal::BundleItem::Type::file || sealed.size != std::uint64_t(file.status.st_size)) {
        throw Refusal("the module is not the file the bundle's seal lists");
    }
    ModuleCopy copy;
    seal::FileHash found;
    try {
        found = seal::hashFile(file.descriptor.get(), 0, sealed.size,
            [&copy](std::span<const std::uint8_t> bytes) { copy.append(bytes); });
    } catch (const seal::SealError& failure) {
        throw Refusal(std::string("cannot read the module: ") + failure.what());
    }
    if (found.size != sealed.size || found.sha256 != sealed.sha256) {
        throw Refusal("the module's digest is not the one the bundle's seal lists");
    }
    const int loadable = copy.seal();

    // Loaded from the sealed copy whose bytes were hashed. The loader takes a name it loaded
    // before for the object it loaded then, and descriptor numbers come again: each load gets a
    // name of its own ("/proc/self/fd/./N", "/proc/self/fd/././N", …).
    static int loads = 0;
    std::string loaded = "/proc/self/fd/";
    for (int alias = 0; alias < loads; ++alias) {
        loaded += "./";
    }
    ++loads;
    loaded += std::to_string(loadable);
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
