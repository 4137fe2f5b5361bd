/*
 * Encodes an image to PNG bytes in memory and places such bytes on a clipboard, as two stateless
 * static calls.
 */
#include "capture/screenshot/CaptureOutput.h"

#include <QBuffer>
#include <QClipboard>
#include <QImageWriter>
#include <QMimeData>

namespace tovrin {

std::optional<QByteArray> CaptureOutput::pngData(const QImage& image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    if (!buffer.open(QIODevice::WriteOnly)) {
        return std::nullopt;
    }
    QImageWriter writer(&buffer, "png");
    if (!writer.write(image)) {
        return std::nullopt;
    }
    buffer.close();
    // An encoder that reports success but wrote nothing still counts as a failure.
    if (bytes.isEmpty()) {
        return std::nullopt;
    }
    return bytes;
}

bool CaptureOutput::copy(const QByteArray& png, QClipboard& clipboard)
{
    auto* data = new QMimeData;
    data->setData(QStringLiteral("image/png"), png);
    QImage image;
    // The raw PNG is offered in every case; a decoded image is added only when the bytes parse, so
    // undecodable bytes still reach the clipboard under the PNG type.
    if (image.loadFromData(png, "PNG")) {
        data->setImageData(image);
    }
    // The clipboard takes the data, whatever the outcome.
    clipboard.setMimeData(data, QClipboard::Clipboard);
    return clipboard.ownsClipboard();
}

} // namespace tovrin
