#pragma once

#include <QByteArray>
#include <QSizeF>
#include <QString>

namespace tovrin {

// The outcome of one screenshot session, handed to the session's caller exactly once.
struct KVTScreenCaptureResult {
    enum class Kind {
        // The user chose to recognize: `png` and its `pixelSize` (the image's pixel counts).
        completed,
        // The session did not start or the capture failed: `message` tells the user why.
        failed,
        // The user cancelled, the screens changed, or the owner cancelled.
        cancelled,
        // The image was written to a file the user chose.
        saved,
        // The image was put on the clipboard.
        copied,
    };

    Kind kind = Kind::cancelled;
    QByteArray png;
    QSizeF pixelSize;
    QString message;

    static KVTScreenCaptureResult completed(QByteArray png, QSizeF pixelSize)
    {
        return {Kind::completed, std::move(png), pixelSize, {}};
    }
    static KVTScreenCaptureResult failed(QString message) { return {Kind::failed, {}, {}, std::move(message)}; }
    static KVTScreenCaptureResult cancelled() { return {Kind::cancelled, {}, {}, {}}; }
    static KVTScreenCaptureResult saved() { return {Kind::saved, {}, {}, {}}; }
    static KVTScreenCaptureResult copied() { return {Kind::copied, {}, {}, {}}; }

    bool operator==(const KVTScreenCaptureResult&) const = default;
};

} // namespace tovrin
