/*
 * Finds the computer's user-given name by scanning machine-info text line by line, falling back to
 * the host name and then a fixed word. Builds the system description from Qt's product and kernel
 * facts.
 */
#include "client/SystemDescription.h"

#include "model/Unicode.h"

#include <QFile>
#include <QSysInfo>

namespace tovrin::SystemDescription {

namespace {

// The value of a KEY=VALUE line of an environment-style file: quotes removed, backslash
// escapes resolved.
std::string unquoted(std::string_view value)
{
    value = trimmedView(value);
    // Only a value of at least two bytes that opens and closes with the same quote is unquoted.
    // Anything else comes back trimmed as it is.
    if (value.size() < 2 || (value.front() != '"' && value.front() != '\'') || value.back() != value.front()) {
        return std::string(value);
    }
    const char quote = value.front();
    value = value.substr(1, value.size() - 2);
    std::string out;
    for (std::size_t i = 0; i < value.size(); ++i) {
        // Inside double quotes, a backslash is dropped and the next byte kept literally. A final
        // backslash stays, and single-quoted text keeps every backslash.
        if (quote == '"' && value[i] == '\\' && i + 1 < value.size()) {
            ++i;
        }
        out.push_back(value[i]);
    }
    return out;
}

} // namespace

std::string computerName(std::string_view machineInfo, std::string_view hostName)
{
    while (!machineInfo.empty()) {
        const auto end = machineInfo.find('\n');
        const auto line = trimmedView(machineInfo.substr(0, end));
        constexpr std::string_view key = "PRETTY_HOSTNAME=";
        // The first PRETTY_HOSTNAME line whose value is non-blank valid UTF-8 wins; later ones are
        // never read.
        if (line.substr(0, key.size()) == key) {
            auto name = unquoted(line.substr(key.size()));
            if (!isBlank(name) && isValidUTF8(name)) {
                return trimmed(name);
            }
        }
        if (end == std::string_view::npos) {
            break;
        }
        machineInfo.remove_prefix(end + 1);
    }
    if (!isBlank(hostName) && isValidUTF8(hostName)) {
        return trimmed(hostName);
    }
    return "Linux";
}

std::string computerName()
{
    std::string machineInfo;
    QFile file(QStringLiteral("/etc/machine-info"));
    if (file.open(QIODevice::ReadOnly)) {
        // At most 64 KiB is read. A missing or unreadable file leaves the text empty, so only the
        // host name is tried.
        machineInfo = file.read(64 * 1024).toStdString();
    }
    return computerName(machineInfo, QSysInfo::machineHostName().toStdString());
}

std::string operatingSystemDescription()
{
    const auto product = QSysInfo::prettyProductName().toStdString();
    const auto kernel = QSysInfo::kernelType().toStdString();
    const auto release = QSysInfo::kernelVersion().toStdString();
    if (release.empty()) {
        return product;
    }
    return product + " (" + (kernel == "linux" ? std::string("Linux") : kernel) + " " + release + ")";
}

} // namespace tovrin::SystemDescription
