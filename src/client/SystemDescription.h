#pragma once

#include <string>
#include <string_view>

namespace tovrin {

// Facts of this computer that the client tells the service when it registers. Read anew on
// every call.
namespace SystemDescription {

// The name the user gave this computer ("PRETTY_HOSTNAME" of /etc/machine-info), else its
// host name, else "Linux".
std::string computerName();
// The same rule over the text of /etc/machine-info and the host name.
std::string computerName(std::string_view machineInfo, std::string_view hostName);

// The operating system's own description with the kernel release, for example
// "Debian GNU/Linux 12 (bookworm) (Linux 6.1.0-18-amd64)".
std::string operatingSystemDescription();

} // namespace SystemDescription

} // namespace tovrin
