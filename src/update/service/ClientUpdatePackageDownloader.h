#pragma once

#include "support/CancelToken.h"
#include "support/DownloadSessionSettings.h"
#include "update/ClientUpdateDownloadPolicy.h"
#include "update/ClientUpdateOffer.h"

#include <QString>
#include <qcoro/qcorotask.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>

namespace tovrin {

// Downloads the package of an offered build and proves, while it is written, that it is
// exactly the offered file (address, byte count, SHA-256); re-checks a package already on
// disk. Main thread only (the blocking file checks run on worker threads).
namespace ClientUpdatePackageDownloader {

// Below the user's caches folder: one folder a download, named by an upper-case UUID,
// holding the package file.
inline constexpr const char* cacheFolderName = "com.zentrovia.Tovrin/ClientUpdates";
inline constexpr const char* packageFileName = "Zentrovia.tovrinpkg";
// Bytes written and hashed at a time; progress falls only on these boundaries.
inline constexpr std::int64_t chunkSize = 65536;
// The most the reply holds unread, so that the package never sits in memory.
inline constexpr std::int64_t replyBufferSize = 4 * chunkSize;
// The least time between two progress reports during the transfer.
inline constexpr std::chrono::milliseconds progressInterval{200};

// Called with the cumulative count of bytes received; awaited before more bytes are read.
using Progress = std::function<QCoro::Task<void>(std::int64_t)>;

struct Options {
    // The folder that receives the download folders; none for the user's caches folder +
    // `cacheFolderName`.
    std::optional<QString> cacheDirectory;
    // Proxy and extra certificate authorities; empty in the program.
    DownloadSessionSettings session;
    // Cancels the download: the transfer is aborted and the download fails with
    // OperationCancelled.
    CancelToken cancel;
    // The longest time without any transferred byte, and the longest whole transfer.
    std::chrono::milliseconds transferTimeout{60'000};
    std::chrono::milliseconds totalTimeout{3'600'000};
    // Observes how many bytes the reply held unread whenever the download reads from it.
    std::function<void(std::int64_t)> onReplyBuffered;
};

// The user's caches folder + `cacheFolderName`.
QString defaultCacheDirectory();

// Checks the offer, makes a fresh download folder with an empty package file, fetches the
// offer's address (GET, "Accept: application/octet-stream", "Accept-Encoding: identity", no
// redirect followed, no cookie, no credential, no cache) and streams the answer into the
// file in `chunkSize` pieces while hashing it. Gives the package's path. Throws the offer's
// ClientUpdateFailure; unexpectedResponse (status other than 200, or a final address the
// policy refuses for `allowedHosts`); sizeMismatch (announced length, more bytes as they
// arrive, fewer at the end); checksumMismatch; OperationCancelled; ClientUpdateTransferError;
// std::system_error for files. Every failure after the folder was made removes it.
QCoro::Task<QString> download(
    ClientUpdateOffer offer, ClientUpdateDownloadPolicy::HostSet allowedHosts, Options options, Progress progress);

// Re-checks a package on disk against the offer, reading on a worker thread: a regular file
// (not a symbolic link) of the offer's size (else sizeMismatch) whose SHA-256 is the offer's,
// compared without regard to case (else checksumMismatch). Also throws OperationCancelled and
// std::system_error.
QCoro::Task<void> validateFile(QString path, ClientUpdateOffer offer, CancelToken cancel = {});

} // namespace ClientUpdatePackageDownloader

} // namespace tovrin
