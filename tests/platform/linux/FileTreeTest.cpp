/*
 * Tests platform::makeReadOnly, removeTree and copyTree on real temporary trees that hold symlinks
 * to folders and files outside them. The removal test makes the tree read-only first, so
 * removeTree has to cope with unwritable folders, and checks that what the links point at
 * survives. The copy tests check contents, empty folders, link targets and the resulting modes,
 * and that a failing copy leaves neither a changed destination nor a partial copy.
 */
#include "platform/linux/FileTree.h"
#include "platform/linux/PlatformError.h"
#include "platform/linux/TreeCopy.h"
#include "updater/testbundle/TestBundle.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>

using namespace tovrin;
namespace fs = std::filesystem;

namespace {

TEST(FileTree, RemovalNeverFollowsLinksAndRemovesReadOnlyTrees)
{
    test::TemporaryFolder folder;
    test::writeFile(folder / "outside/keep.txt", "keep");
    test::writeFile(folder / "tree/a/file.txt", "x");
    fs::create_directory_symlink(folder / "outside", folder / "tree/a/link-to-folder");
    fs::create_symlink(folder / "outside/keep.txt", folder / "tree/link-to-file");
    // The checks after this show write bits cleared on the real folders inside while the folder a
    // link points at keeps its write bit, so makeReadOnly does not follow links.
    platform::makeReadOnly(folder / "tree");
    struct stat status { };
    ASSERT_EQ(::stat((folder / "tree/a").c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0222, 0u);
    ASSERT_EQ(::stat((folder / "outside").c_str(), &status), 0);
    EXPECT_NE(status.st_mode & 0200, 0u) << "a linked folder keeps its modes";

    // Must succeed though every folder in the tree lacks write permission, and must delete the
    // links rather than what they lead to.
    platform::removeTree(folder / "tree");
    EXPECT_FALSE(fs::exists(folder / "tree"));
    EXPECT_EQ(test::readFile(folder / "outside/keep.txt"), "keep");
    // Removing the tree again, now that it is gone, must not throw.
    EXPECT_NO_THROW(platform::removeTree(folder / "tree")) << "a missing tree is no error";
}

TEST(TreeCopy, CopiesFoldersFilesBitsAndLinks)
{
    test::TemporaryFolder folder;
    test::writeFile(folder / "source/Contents/MacOS/Tovrin", "program", true);
    test::writeFile(folder / "source/Contents/Resources/a.txt", "a");
    fs::create_directories(folder / "source/Contents/Empty");
    fs::create_symlink("a.txt", folder / "source/Contents/Resources/alias");
    // The source is read-only, yet the expected modes below are 0755 for the program and folders
    // and 0644 for the plain file, so the copy does not keep the source's read-only modes.
    platform::makeReadOnly(folder / "source");

    platform::copyTree(folder / "source", folder / "copy");
    EXPECT_EQ(test::readFile(folder / "copy/Contents/MacOS/Tovrin"), "program");
    EXPECT_EQ(test::readFile(folder / "copy/Contents/Resources/a.txt"), "a");
    EXPECT_TRUE(fs::is_directory(folder / "copy/Contents/Empty"));
    // The link is copied as a link with its relative target unchanged, not as the file it names.
    EXPECT_EQ(fs::read_symlink(folder / "copy/Contents/Resources/alias"), "a.txt");
    struct stat status { };
    ASSERT_EQ(::stat((folder / "copy/Contents/MacOS/Tovrin").c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0755u);
    ASSERT_EQ(::stat((folder / "copy/Contents/Resources/a.txt").c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0644u);
    ASSERT_EQ(::stat((folder / "copy/Contents").c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0755u);
}

TEST(TreeCopy, RefusesAnExistingDestinationAndCleansUpAFailedCopy)
{
    test::TemporaryFolder folder;
    test::writeFile(folder / "source/a.txt", "a");
    test::writeFile(folder / "existing/mine.txt", "mine");
    // An existing destination is refused, and what it held is left untouched.
    EXPECT_THROW(platform::copyTree(folder / "source", folder / "existing"), platform::PlatformError);
    EXPECT_EQ(test::readFile(folder / "existing/mine.txt"), "mine");

    // A FIFO in the source makes copyTree fail; whatever it created under copy must then be gone.
    ASSERT_EQ(::mkfifo((folder / "source/pipe").c_str(), 0644), 0);
    EXPECT_THROW(platform::copyTree(folder / "source", folder / "copy"), platform::PlatformError);
    EXPECT_FALSE(fs::exists(folder / "copy"));
}

} // namespace
