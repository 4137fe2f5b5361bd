/*
 * Tests FileManager's atomic writes and bounded reads, each test in a fresh temporary directory.
 * The fixture makes a store folder and a separate elsewhere folder, so each test can check that a
 * write lands only where intended and leaves nothing behind, counting hidden entries too. The
 * tests cover links at the target path and on a parent folder, kept permission bits, the JSON size
 * bound, a forced commit failure through ObservedFileManager, the hidden temporary-name form and
 * removal of leftover temporary files. A subclass that overrides commit shows that writeAtomically
 * hands commit a temporary path in the target's folder.
 */
#include "fakes/ObservedFileManager.h"

#include "model/JSONValue.h"
#include "storage/FileManager.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace tovrin;

namespace {

class FileManagerTest : public ::testing::Test {
protected:
    // Both folders must exist before each test, and a failed ASSERT here stops the test before its
    // body runs.
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        ASSERT_TRUE(QDir().mkpath(folder));
        ASSERT_TRUE(QDir().mkpath(outside));
    }

    // Truncates so that rewriting an existing path leaves no tail of older, longer content; the
    // size check fails the test on a short write.
    static void put(const QString& path, const QByteArray& content)
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ASSERT_EQ(file.write(content), content.size());
    }
    // Gives the marker "<missing>" instead of empty bytes, so a missing file is never mistaken for
    // one written empty.
    static QByteArray contents(const QString& path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
    }
    // Hidden and system entries are listed and sorted by name, so a leftover dot-named temporary
    // file or a link shows up in comparisons; dot and dot-dot are left out.
    QStringList entries(const QString& in) const
    {
        return QDir(in).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    }

    QTemporaryDir dir;
    // Members are initialised in declaration order, so dir exists before these paths are built
    // inside it; SetUp creates both folders.
    QString folder = dir.filePath("store");
    QString outside = dir.filePath("elsewhere");
    FileManager files;
};

// Three cases share one body, and each removes the previous link first; every write must put a
// regular file where the link was, so the link's target is neither written nor created.
TEST_F(FileManagerTest, ASaveReplacesALinkAtItsPathAndLeavesTheLinkedFileAlone)
{
    const QString target = QDir(outside).filePath("precious.txt");
    put(target, "precious");
    for (const char* kind : {"link to a file", "dangling link", "link to a folder"}) {
        SCOPED_TRACE(kind);
        const QString path = QDir(folder).filePath("settings.json");
        QFile::remove(path);
        // The link points at the precious file, at a path that does not exist, or at the whole
        // elsewhere folder.
        const QString linked = std::string_view(kind) == "link to a file" ? target
            : std::string_view(kind) == "dangling link"                   ? QDir(outside).filePath("missing.txt")
                                                                          : outside;
        ASSERT_TRUE(QFile::link(linked, path));

        files.writeAtomically(path, "{\"mine\": true}");

        EXPECT_FALSE(QFileInfo(path).isSymLink());
        EXPECT_TRUE(QFileInfo(path).isFile());
        EXPECT_EQ(contents(path), "{\"mine\": true}");
        EXPECT_EQ(contents(target), "precious");
        // In the dangling case the file the link named must not be created.
        EXPECT_FALSE(QFile::exists(QDir(outside).filePath("missing.txt")));
        EXPECT_EQ(entries(outside), (QStringList{"precious.txt"}));
        EXPECT_EQ(entries(folder), QStringList{"settings.json"});
    }
}

// A link on a parent folder is followed, unlike a link at the file's own path: the file lands in
// the linked folder and the link stays a link.
TEST_F(FileManagerTest, ALinkedFolderIsWrittenThrough)
{
    // The user keeps the data folder on another disk through a link.
    const QString linkedFolder = dir.filePath("linked-store");
    ASSERT_TRUE(QFile::link(outside, linkedFolder));
    files.writeAtomically(QDir(linkedFolder).filePath("settings.json"), "{}");
    EXPECT_TRUE(QFileInfo(linkedFolder).isSymLink());
    EXPECT_EQ(contents(QDir(outside).filePath("settings.json")), "{}");
    EXPECT_EQ(entries(outside), QStringList{"settings.json"});
}

// 0600 is set on purpose so that the check can tell a carried-over mode from a newly made file's
// default.
TEST_F(FileManagerTest, AReplacedFileKeepsItsPermissionBits)
{
    const QString path = QDir(folder).filePath("settings.json");
    put(path, "old");
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0600), 0);
    files.writeAtomically(path, "new");
    struct stat status { };
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &status), 0);
    // Masking with 07777 drops the file-type bits of st_mode and keeps permissions plus the
    // setuid, setgid and sticky bits.
    EXPECT_EQ(status.st_mode & 07777, 0600u);
    EXPECT_EQ(contents(path), "new");
}

// The bound is the exact byte length of the pretty-printed JSON. One byte less makes the write
// throw with the old file and folder untouched, and makes both reads give nullopt rather than a
// cut-off text.
TEST_F(FileManagerTest, AJSONTextOverTheBoundIsNotWrittenAndReadsStopAtTheBound)
{
    const QString path = QDir(folder).filePath("settings.json");
    put(path, "old");
    const JSONValue value(JSONValue::Object{{"text", std::string(100, 'x')}});
    const auto size = static_cast<qint64>(value.dumpPretty().size());

    EXPECT_THROW(files.writeJSON(path, value, size - 1), FileError);
    EXPECT_EQ(contents(path), "old");
    EXPECT_EQ(entries(folder), QStringList{"settings.json"});

    files.writeJSON(path, value, size);
    EXPECT_EQ(files.readJSON(path, size), value);
    EXPECT_EQ(files.readJSON(path, size - 1), std::nullopt);
    EXPECT_EQ(files.read(path, size - 1), std::nullopt);
    // Reading exactly size bytes shows that writeJSON wrote the same text dumpPretty gives.
    EXPECT_EQ(files.read(path, size)->size(), size);
}

// failCommits(1) makes the next commit fail; the write must throw and leave neither the new text
// nor its temporary file.
TEST_F(FileManagerTest, AFailedRenameLeavesTheOldFileAndNoTemporaryFile)
{
    const QString path = QDir(folder).filePath("settings.json");
    put(path, "old");
    test::ObservedFileManager observed;
    observed.failCommits(1);
    EXPECT_THROW(observed.writeAtomically(path, "new"), FileError);
    EXPECT_EQ(contents(path), "old");
    EXPECT_EQ(entries(folder), QStringList{"settings.json"});

    // A folder that is missing fails before anything is made.
    EXPECT_THROW(files.writeAtomically(dir.filePath("missing/settings.json"), "new"), FileError);
}

TEST_F(FileManagerTest, TemporaryFilesHaveOneHiddenNameOfTheirOwn)
{
    struct Case {
        const char* entry;
        const char* file;
        bool isTemporary;
    };
    // A name counts only as a dot, the exact target name, the lower-case ".tmp-" marker and six
    // ASCII letters or digits. Five or seven characters, a dash, a non-ASCII letter, no leading
    // dot, an upper-case marker, another target or an empty target all fail.
    const Case cases[] = {
        {".settings.json.tmp-AbCd09", "settings.json", true},
        {".settings.json.tmp-abcdef", "settings.json", true},
        {".a.tmp-ABCDEF.tmp-ABCDEF", "a.tmp-ABCDEF", true},
        {".settings.json.tmp-AbCd0", "settings.json", false},
        {".settings.json.tmp-AbCd012", "settings.json", false},
        {".settings.json.tmp-AbCd-9", "settings.json", false},
        {".settings.json.tmp-AbCdé9", "settings.json", false},
        {"settings.json.tmp-AbCd09", "settings.json", false},
        {"settings.json.AbCd09", "settings.json", false},
        {".settings.json.tmp-AbCd09", "other.json", false},
        {".settings.json.TMP-AbCd09", "settings.json", false},
        {"..tmp-AbCd09", "", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FileManager::isTemporaryFileOf(QString::fromUtf8(c.entry), QString::fromUtf8(c.file)), c.isTemporary)
            << c.entry << " of " << c.file;
    }

    // What a write leaves while it runs is of that form.
    class Watching : public FileManager {
    public:
        // Mutable because commit is const; it holds the temporary path passed in.
        mutable QString seen;

    protected:
        // Records the path, then defers to the base commit so the write still completes.
        bool commit(const QString& temporaryPath, const QString& path) const override
        {
            seen = temporaryPath;
            return FileManager::commit(temporaryPath, path);
        }
    } watching;
    const QString path = QDir(folder).filePath("kvt-cursor.json");
    watching.writeAtomically(path, "{}");
    EXPECT_EQ(QFileInfo(watching.seen).path(), folder);
    EXPECT_TRUE(FileManager::isTemporaryFileOf(QFileInfo(watching.seen).fileName(), "kvt-cursor.json"))
        << watching.seen.toStdString();
}

// Only the two leftovers of settings.json are removed. Names outside the form, another file's
// leftover, a leftover in another folder, and a folder and a link whose names have the form all
// stay.
TEST_F(FileManagerTest, OnlyTheOwnLeftoversOfOneFileInOneFolderAreRemoved)
{
    const QString path = QDir(folder).filePath("settings.json");
    put(path, "kept");
    const QStringList removed = {".settings.json.tmp-AbCd09", ".settings.json.tmp-zzzzzz"};
    const QStringList kept = {"settings.json", "settings.json.AbCdEf", "settings.json.unreadable",
        ".settings.json.tmp-AbCd0", ".settings.json.tmp-AbCd0123", ".other.json.tmp-AbCd09", "settings.json.tmp-AbCd09",
        ".settings.json.tmp-folder", ".settings.json.tmp-linked"};
    for (const QString& name : removed) {
        put(QDir(folder).filePath(name), "leftover");
    }
    // mid(1, 6) takes the six plain files after settings.json, which was already put; the last two
    // names become a folder and a link below.
    for (const QString& name : kept.mid(1, 6)) {
        put(QDir(folder).filePath(name), "someone else's");
    }
    // A folder and a link of the temporary form are not files a write left.
    ASSERT_TRUE(QDir(folder).mkdir(".settings.json.tmp-folder"));
    // The link's target does not exist, so the link is dangling.
    ASSERT_TRUE(QFile::link(QDir(outside).filePath("x"), QDir(folder).filePath(".settings.json.tmp-linked")));
    put(QDir(outside).filePath(".settings.json.tmp-AbCd09"), "another folder's");

    // The call returns how many it removed; the second call gives 0 because nothing of the form is
    // left.
    EXPECT_EQ(files.removeTemporaryLeftovers(path), 2);
    QStringList expected = kept;
    expected.sort();
    EXPECT_EQ(entries(folder), expected);
    EXPECT_EQ(entries(outside), QStringList{".settings.json.tmp-AbCd09"});
    EXPECT_EQ(contents(path), "kept");
    EXPECT_EQ(files.removeTemporaryLeftovers(path), 0);
}

} // namespace
