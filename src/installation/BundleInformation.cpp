/*
 * Reads a bundle's information file, stored as XML in property-list form, into a flat map from
 * string to string, and writes such a map back out in the same form. Parsing accepts only a strict
 * shape: a plist root holding one attribute-free dict of attribute-free key and string pairs with
 * no repeated keys. Anything else gives none. read checks that the path is a directory, reads a
 * regular file of at most 1 MiB, and parses it. value looks keys up in the stored map.
 */
#include "installation/BundleInformation.h"

#include <QXmlStreamReader>
#include <QXmlStreamWriter>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace tovrin {

namespace {

// Reading stops once the text grows past this size, which is 1048576 bytes.
constexpr std::size_t largestFile = 1 << 20;

// Skips whitespace-only text and comments; returns the next other token.
QXmlStreamReader::TokenType nextToken(QXmlStreamReader& reader)
{
    for (;;) {
        const auto token = reader.readNext();
        if (token == QXmlStreamReader::Characters && reader.isWhitespace()) {
            continue;
        }
        if (token == QXmlStreamReader::Comment) {
            continue;
        }
        return token;
    }
}

// The text of an element with no children, after its start; none for anything else.
std::optional<QString> elementText(QXmlStreamReader& reader)
{
    // Adjacent character tokens are joined, and an empty element yields an empty string. A child
    // element, a comment or any other token makes the result none.
    QString text;
    for (;;) {
        const auto token = reader.readNext();
        if (token == QXmlStreamReader::Characters) {
            text += reader.text();
        } else if (token == QXmlStreamReader::EndElement) {
            return text;
        } else {
            return std::nullopt;
        }
    }
}

// Writes an element holding `text`. A carriage return goes out as a character reference:
// written raw, a reader's line-end handling would turn it into a line feed.
void writeTextElement(QXmlStreamWriter& writer, const QString& name, const std::string& text)
{
    writer.writeStartElement(name);
    const QString value = QString::fromStdString(text);
    qsizetype start = 0;
    // For example, "a\rb" is written as "a", then the reference &#13;, then "b".
    for (qsizetype end = value.indexOf(QLatin1Char('\r')); end >= 0; end = value.indexOf(QLatin1Char('\r'), start)) {
        writer.writeCharacters(value.mid(start, end - start));
        writer.writeEntityReference(QStringLiteral("#13"));
        start = end + 1;
    }
    writer.writeCharacters(value.mid(start));
    writer.writeEndElement();
}

} // namespace

std::optional<std::map<std::string, std::string>> BundleInformation::parse(const std::string& text)
{
    QXmlStreamReader reader(QByteArray::fromStdString(text));
    // The accepted shape is: the document start, a plist root with any attributes, one dict
    // without attributes, the key and string pairs, the closing plist and the document end.
    if (nextToken(reader) != QXmlStreamReader::StartDocument) {
        return std::nullopt;
    }
    if (nextToken(reader) != QXmlStreamReader::StartElement || reader.name() != QLatin1String("plist")) {
        return std::nullopt;
    }
    if (nextToken(reader) != QXmlStreamReader::StartElement || reader.name() != QLatin1String("dict")
        || !reader.attributes().isEmpty()) {
        return std::nullopt;
    }
    std::map<std::string, std::string> values;
    for (;;) {
        auto token = nextToken(reader);
        // An end element here can only close the dict, because elementText consumes each key and
        // string element whole.
        if (token == QXmlStreamReader::EndElement) {
            break;
        }
        if (token != QXmlStreamReader::StartElement || reader.name() != QLatin1String("key")
            || !reader.attributes().isEmpty()) {
            return std::nullopt;
        }
        const auto key = elementText(reader);
        if (!key) {
            return std::nullopt;
        }
        token = nextToken(reader);
        if (token != QXmlStreamReader::StartElement || reader.name() != QLatin1String("string")
            || !reader.attributes().isEmpty()) {
            return std::nullopt;
        }
        const auto value = elementText(reader);
        // A repeated key rejects the whole document rather than keeping either value.
        if (!value || !values.emplace(key->toStdString(), value->toStdString()).second) {
            return std::nullopt;
        }
    }
    if (nextToken(reader) != QXmlStreamReader::EndElement || reader.name() != QLatin1String("plist")) {
        return std::nullopt;
    }
    // Trailing content or a reader error after the closing plist rejects the document.
    if (nextToken(reader) != QXmlStreamReader::EndDocument || reader.hasError()) {
        return std::nullopt;
    }
    return values;
}

std::optional<BundleInformation> BundleInformation::read(const std::string& bundlePath)
{
    struct stat bundle { };
    // The bundle path must be a directory.
    if (::stat(bundlePath.c_str(), &bundle) != 0 || !S_ISDIR(bundle.st_mode)) {
        return std::nullopt;
    }
    const std::string path = bundlePath + "/" + fileName;
    // O_NONBLOCK keeps open from blocking on a FIFO; fstat then rejects anything that is not a
    // regular file.
    const int descriptor = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (descriptor < 0) {
        return std::nullopt;
    }
    std::string text;
    struct stat status { };
    bool readable = ::fstat(descriptor, &status) == 0 && S_ISREG(status.st_mode);
    char buffer[65536];
    while (readable) {
        const ssize_t count = ::read(descriptor, buffer, sizeof buffer);
        // An interrupted read is retried.
        if (count < 0 && errno == EINTR) {
            continue;
        }
        // End of file leaves readable true; a read error clears it.
        if (count <= 0) {
            readable = count == 0;
            break;
        }
        text.append(buffer, static_cast<std::size_t>(count));
        // The limit is checked after appending. A file of 1048576 bytes is accepted, but one more
        // byte fails.
        readable = text.size() <= largestFile;
    }
    ::close(descriptor);
    if (!readable) {
        return std::nullopt;
    }
    // A file that reads but does not parse gives an empty map, not none. None means only a missing
    // or unreadable file.
    return BundleInformation(parse(text).value_or(std::map<std::string, std::string>{}));
}

std::string BundleInformation::write(const std::map<std::string, std::string>& values)
{
    QByteArray bytes;
    QXmlStreamWriter writer(&bytes);
    // Entries come out in the map's key order, so the output is sorted by key.
    writer.setAutoFormatting(true);
    writer.writeStartDocument();
    writer.writeStartElement("plist");
    writer.writeAttribute("version", "1.0");
    writer.writeStartElement("dict");
    for (const auto& [key, value] : values) {
        writeTextElement(writer, QStringLiteral("key"), key);
        writeTextElement(writer, QStringLiteral("string"), value);
    }
    writer.writeEndElement();
    writer.writeEndElement();
    writer.writeEndDocument();
    return bytes.toStdString();
}

std::optional<std::string> BundleInformation::value(const std::string& key) const
{
    const auto found = values_.find(key);
    if (found == values_.end()) {
        return std::nullopt;
    }
    return found->second;
}

} // namespace tovrin
