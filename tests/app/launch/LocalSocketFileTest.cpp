#include "app/launch/LocalSocketFile.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>

#include <sys/stat.h>

using namespace tovrin;

namespace {

// The identity of a listening socket's file is told by the socket itself: a file put at its
// path since (another socket moved over it, or nothing at all) is never taken for it.
TEST(LocalSocketFile, TheBoundFileIsToldByTheSocketNotByWhatLiesAtThePathNow)
{
    QTemporaryDir folder;
    const QByteArray path = QFile::encodeName(folder.path()) + "/socket";
    const platform::FileDescriptor socket = listenAt(path);
    ASSERT_TRUE(socket) << std::strerror(errno);
    struct stat bound { };
    ASSERT_EQ(::lstat(path.constData(), &bound), 0);
    EXPECT_TRUE(S_ISSOCK(bound.st_mode));
    EXPECT_EQ(bound.st_mode & 0777, 0700u);
    const FileIdentity made{bound.st_dev, bound.st_ino};
    EXPECT_EQ(boundSocketFile(socket.get(), path), made);

    // Something lies at the path: nothing is bound over it.
    errno = 0;
    EXPECT_FALSE(listenAt(path));
    EXPECT_EQ(errno, EADDRINUSE);

    const platform::FileDescriptor other = listenAt(path + ".other");
    ASSERT_TRUE(other);
    ASSERT_EQ(std::rename((path + ".other").constData(), path.constData()), 0);
    struct stat replaced { };
    ASSERT_EQ(::lstat(path.constData(), &replaced), 0);
    ASSERT_NE(replaced.st_ino, bound.st_ino);
    EXPECT_EQ(boundSocketFile(socket.get(), path), made);
    EXPECT_EQ(boundSocketFile(other.get(), path), (FileIdentity{replaced.st_dev, replaced.st_ino}));

    ASSERT_EQ(::unlink(path.constData()), 0);
    EXPECT_EQ(boundSocketFile(socket.get(), path), made);
}

} // namespace
