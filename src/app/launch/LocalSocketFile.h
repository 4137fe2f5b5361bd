#pragma once

#include "app/launch/InstanceLock.h"
#include "platform/file/FileDescriptor.h"

#include <QByteArray>

#include <optional>

namespace tovrin {

// A local stream socket bound at `path` and listening, its file user only (mode 0700, set
// before the file exists); none, with errno set, when it cannot be made. Nothing at the path is
// removed first: a file there makes it fail.
platform::FileDescriptor listenAt(const QByteArray& path);

// The identity of the file that the listening local socket `socket` made when it was bound,
// asked of the kernel about the socket itself (sock_diag), so that a file put at the path since
// is never taken for it. Where the kernel does not tell (no unix diag), the identity of what
// lies at `path` when it is a socket; none when nothing is there.
std::optional<FileIdentity> boundSocketFile(int socket, const QByteArray& path);

} // namespace tovrin
