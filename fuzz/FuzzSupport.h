#pragma once

// Helpers shared by the fuzz targets. Each target is also compiled into the replay test of the
// normal build (tests/fuzz), so nothing here may depend on libFuzzer.

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

namespace tovrin::fuzz {

// Ends the run the way a crash would, so that libFuzzer keeps the input.
inline void require(bool condition)
{
    if (!condition) {
        std::abort();
    }
}

inline std::string_view text(const std::uint8_t* data, std::size_t size)
{
    return {reinterpret_cast<const char*>(data), size};
}

// The application object Qt's event loop, sockets and timers need; made once per process.
inline void ensureApplication()
{
    if (QCoreApplication::instance() == nullptr) {
        static int argc = 1;
        static char name[] = "tovrin-fuzz";
        static char* argv[] = {name, nullptr};
        static QCoreApplication* application = new QCoreApplication(argc, argv);
        (void)application;
    }
}

// A private folder for the whole process, removed at exit.
inline const QString& scratchFolder()
{
    static QTemporaryDir folder(QDir::tempPath() + QStringLiteral("/tovrin-fuzz-XXXXXX"));
    static const QString path = [] {
        require(folder.isValid());
        return folder.path();
    }();
    return path;
}

} // namespace tovrin::fuzz
