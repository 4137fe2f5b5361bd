#pragma once

#include <QByteArray>
#include <QImage>

#include <optional>

class QClipboard;

namespace tovrin {

// The editor's output forms: PNG bytes and the clipboard.
class CaptureOutput {
public:
    // The image encoded as PNG; none when encoding fails or gives no bytes.
    static std::optional<QByteArray> pngData(const QImage& image);

    // Puts the PNG on `clipboard` as "image/png" and, when the bytes decode, also as an image
    // (so a program asking for another image type gets one). True when this program owns the
    // clipboard right after.
    static bool copy(const QByteArray& png, QClipboard& clipboard);
};

} // namespace tovrin
