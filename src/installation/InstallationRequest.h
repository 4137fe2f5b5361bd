#pragma once

#include <QUrl>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tovrin {

// What the client asks the update installer to do, written by the client into the staging
// folder as "request.json" and read back by the installer. Immutable once made.
class InstallationRequest {
public:
    InstallationRequest(QUrl application, QUrl package, std::string version, std::int64_t size, std::string sha256,
        std::int32_t parentPID)
        : application_(std::move(application))
        , package_(std::move(package))
        , version_(std::move(version))
        , size_(size)
        , sha256_(std::move(sha256))
        , parentPID_(parentPID)
    { }

    // The installed bundle (the folder "Tovrin.app"), symbolic links resolved.
    const QUrl& application() const noexcept { return application_; }
    // The downloaded package, symbolic links resolved.
    const QUrl& package() const noexcept { return package_; }
    // The offered version; the new bundle's short version must equal it.
    const std::string& version() const noexcept { return version_; }
    // The package's size in bytes.
    std::int64_t size() const noexcept { return size_; }
    // The package's SHA-256 as hexadecimal text, as the service sent it (either case).
    const std::string& sha256() const noexcept { return sha256_; }
    // The process id of the client that wrote the request.
    std::int32_t parentPID() const noexcept { return parentPID_; }

    // The request as one compact JSON object with the keys "application", "package",
    // "version", "size", "sha256" and "parentPID"; the URLs as absolute "file:" texts.
    std::string encode() const;

    // The request from that JSON: all six keys with their types, the URLs parsing as URLs
    // written in the form `encode` writes them; other keys are ignored. None on any failure.
    static std::optional<InstallationRequest> decode(std::string_view json);

    friend bool operator==(const InstallationRequest&, const InstallationRequest&) = default;

private:
    QUrl application_;
    QUrl package_;
    std::string version_;
    std::int64_t size_;
    std::string sha256_;
    std::int32_t parentPID_;
};

} // namespace tovrin
