#pragma once

#include <QByteArray>
#include <QtGlobal>

#include <vector>

namespace tovrin::test {

// The processes descended from `root` (children, their children, ...) whose command line, its
// arguments joined by spaces, holds `marker`; read from /proc at the call.
std::vector<int> descendantsWith(qint64 root, const QByteArray& marker);

} // namespace tovrin::test
