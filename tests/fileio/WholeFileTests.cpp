#include "TempDir.h"

#include "fileio/WholeFile.h"

#include <QDir>
#include <QFileInfo>

#include <cerrno>
#include <csignal>
#include <functional>
#include <limits>

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

constexpr qint64 Unlimited = std::numeric_limits<qint64>::max();

class WholeFileTest : public TempDirTest {
protected:
    QStringList entries() const
    {
        return QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden,
                                          QDir::Name);
    }
};

// Runs body in a child process and gives its exit code; -1 when it did not exit normally.
// For what would disturb this process: resource limits, another user.
int runInChild(const std::function<int()> &body)
{
    const pid_t pid = ::fork();
    if (pid == 0)
        ::_exit(body());
    int status = 0;
    if (pid < 0 || ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}

TEST_F(WholeFileTest, ReadsTheWholeFileWithinItsLimit)
{
    const QByteArray bytes = QByteArray(100000, 'a') + "\r\nend";
    const QString fileName = writeFile(u"file.bin"_s, bytes);
    const struct {
        const char *name;
        qint64 limit;
        bool refused;
    } cases[] = {
        {"Unlimited", Unlimited, false},
        {"ExactlyTheLimit", bytes.size(), false},
        {"OneByteOver", bytes.size() - 1, true},
        {"Empty", 0, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const auto read = fileio::readWholeFile(fileName, c.limit);
        if (c.refused) {
            ASSERT_FALSE(read.has_value());
            EXPECT_EQ(read.error().failure, fileio::Failure::TooLarge);
            EXPECT_TRUE(read.error().systemText().isEmpty());
        } else {
            ASSERT_TRUE(read.has_value());
            EXPECT_EQ(*read, bytes);
        }
    }
    const QString empty = writeFile(u"empty.bin"_s, {});
    const auto read = fileio::readWholeFile(empty, 0);
    ASSERT_TRUE(read.has_value());
    EXPECT_TRUE(read->isEmpty());
}

// A file too large is refused by its size: a sparse file of 6 GB takes no disk and would
// take seconds and gigabytes to read. A file of unknown size stops at the limit.
TEST_F(WholeFileTest, RefusesTooLargeByItsSizeBeforeReading)
{
    const QString fileName = path(u"huge.bin"_s);
    {
        QFile file(fileName);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_TRUE(file.resize(qint64(6) << 30));
    }
    const auto read = fileio::readWholeFile(fileName, qint64(1) << 30);
    ASSERT_FALSE(read.has_value());
    EXPECT_EQ(read.error().failure, fileio::Failure::TooLarge);

    const auto endless = fileio::readWholeFile(u"/dev/zero"_s, 1000000);
    ASSERT_FALSE(endless.has_value());
    EXPECT_EQ(endless.error().failure, fileio::Failure::TooLarge);
}

TEST_F(WholeFileTest, InputFileReadsInPiecesAndKnowsRegularSizes)
{
    const QString fileName = writeFile(u"file.bin"_s, "0123456789");
    auto file = fileio::InputFile::open(fileName);
    ASSERT_TRUE(file.has_value());
    EXPECT_EQ(file->size(), 10);
    char buffer[8];
    EXPECT_EQ(file->read(buffer, 8), 8);
    EXPECT_EQ(QByteArray(buffer, 8), "01234567");
    EXPECT_EQ(file->read(buffer, 8), 2);
    EXPECT_EQ(file->read(buffer, 8), 0);

    auto proc = fileio::InputFile::open(u"/proc/self/status"_s);
    ASSERT_TRUE(proc.has_value());
    EXPECT_FALSE(proc->size().has_value());
    auto folder = fileio::InputFile::open(dir.path());
    ASSERT_FALSE(folder.has_value());
    EXPECT_EQ(folder.error().systemText(), u"Is a directory"_s);
}

// A new file gets the permissions any new file gets here, not those of a private
// temporary file; a replaced file keeps its own.
TEST_F(WholeFileTest, WritingKeepsUsualPermissions)
{
    const QString plain = writeFile(u"plain.txt"_s, "x");
    const QString fresh = path(u"fresh.txt"_s);
    ASSERT_TRUE(fileio::writeWholeFile(fresh, "x").has_value());
    EXPECT_EQ(QFileInfo(fresh).permissions(), QFileInfo(plain).permissions());

    const QString shared = writeFile(u"shared.txt"_s, "x");
    ASSERT_EQ(::chmod(QFile::encodeName(shared).constData(), 0640), 0);
    ASSERT_TRUE(fileio::writeWholeFile(shared, "y").has_value());
    struct stat status {};
    ASSERT_EQ(::stat(QFile::encodeName(shared).constData(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0640u);
}

TEST_F(WholeFileTest, WriteFailuresGiveSystemTextAndTouchNothing)
{
    const QByteArray old = "old content";
    writeFile(u"old.txt"_s, old);
    ASSERT_TRUE(QDir(dir.path()).mkdir(u"folder"_s));
    writeFile(u"folder/inside.txt"_s, old);
    const struct {
        const char *name;
        QString fileName;
        const char *systemText;
    } cases[] = {
        {"MissingFolder", path(u"missing/new.txt"_s), "No such file or directory"},
        {"PathIsFolder", path(u"folder"_s), "Is a directory"},
        {"PathIsFolderWithSlash", path(u"folder/"_s), "Is a directory"},
        {"ParentIsFile", path(u"old.txt/new.txt"_s), "Not a directory"},
        {"EmptyPath", QString(), "No such file or directory"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const auto written = fileio::writeWholeFile(c.fileName, "new");
        ASSERT_FALSE(written.has_value());
        EXPECT_EQ(written.error().failure, fileio::Failure::System);
        EXPECT_EQ(written.error().systemText().toStdString(), c.systemText);
    }
    EXPECT_EQ(readFile(path(u"old.txt"_s)), old);
    EXPECT_EQ(readFile(path(u"folder/inside.txt"_s)), old);
    EXPECT_EQ(entries(), (QStringList{u"folder"_s, u"old.txt"_s}));
    EXPECT_EQ(QDir(path(u"folder"_s)).entryList(QDir::Files | QDir::Hidden),
              QStringList{u"inside.txt"_s});
}

// A write that fails half way (here: the file size limit) leaves the previous file as
// it was and no temporary file behind.
TEST_F(WholeFileTest, FailedWriteLeavesPreviousFileIntact)
{
    const QByteArray old = "previous text\r\n";
    const QString fileName = writeFile(u"keep.txt"_s, old);
    const QByteArray bigText(256 * 1024, 'x');

    QString systemText;
    int pipeEnds[2];
    ASSERT_EQ(::pipe(pipeEnds), 0);
    const int exitCode = runInChild([&] {
        ::close(pipeEnds[0]);
        ::signal(SIGXFSZ, SIG_IGN); // the write fails with EFBIG instead of killing us
        struct rlimit limit {};
        ::getrlimit(RLIMIT_FSIZE, &limit);
        limit.rlim_cur = 4096;
        if (::setrlimit(RLIMIT_FSIZE, &limit) != 0)
            return 3;
        const auto written = fileio::writeWholeFile(fileName, bigText);
        if (written)
            return 1;
        const QByteArray text = written.error().systemText().toUtf8();
        if (::write(pipeEnds[1], text.constData(), size_t(text.size())) != text.size())
            return 4;
        return written.error().failure == fileio::Failure::System ? 0 : 2;
    });
    ::close(pipeEnds[1]);
    char buffer[256] = {};
    const ssize_t count = ::read(pipeEnds[0], buffer, sizeof buffer - 1);
    ::close(pipeEnds[0]);
    ASSERT_EQ(exitCode, 0) << "1: the write succeeded, 2: wrong error kind, 3/4: test setup";
    EXPECT_EQ(QByteArray(buffer, int(std::max<ssize_t>(count, 0))), "File too large");
    EXPECT_EQ(readFile(fileName), old);
    EXPECT_EQ(entries(), QStringList{u"keep.txt"_s}) << "temporary file left behind";
}

// In a folder that may not be written, a file that may be written is still saved (in
// place), and a new file cannot be created. Root may write anywhere, so as root the
// check runs as user nobody.
TEST_F(WholeFileTest, ReadOnlyFolderStillSavesWritableFile)
{
    const QByteArray old = "previous text";
    ASSERT_TRUE(QDir(dir.path()).mkdir(u"locked"_s));
    const QString existing = writeFile(u"locked/open.txt"_s, old);
    const QString fresh = path(u"locked/new.txt"_s);
    const QByteArray lockedName = QFile::encodeName(path(u"locked"_s));
    ASSERT_EQ(::chmod(QFile::encodeName(existing).constData(), 0666), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(dir.path()).constData(), 0755), 0);
    ASSERT_EQ(::chmod(lockedName.constData(), 0555), 0);

    const int exitCode = runInChild([&] {
        if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0))
            return 10;
        if (::access(lockedName.constData(), W_OK) == 0)
            return 11; // the folder is writable after all: nothing to check
        if (!fileio::writeWholeFile(existing, "new text"))
            return 1;
        const auto created = fileio::writeWholeFile(fresh, "new text");
        if (created)
            return 2;
        return created.error().systemText() == u"Permission denied"_s ? 0 : 3;
    });
    ::chmod(lockedName.constData(), 0755);
    if (exitCode == 10 || exitCode == 11)
        GTEST_SKIP() << "cannot make a folder read-only for this process (code " << exitCode << ')';
    EXPECT_EQ(exitCode, 0) << "1: existing file not saved, 2: new file created, 3: wrong text";
    EXPECT_EQ(readFile(existing), "new text");
    EXPECT_FALSE(QFileInfo::exists(fresh));
}

// Although its folder would allow replacing it.
TEST_F(WholeFileTest, ReadOnlyFileIsNotReplaced)
{
    ASSERT_TRUE(QDir(dir.path()).mkdir(u"open"_s));
    ASSERT_EQ(::chmod(QFile::encodeName(dir.path()).constData(), 0755), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(path(u"open"_s)).constData(), 0777), 0);
    const QString fileName = writeFile(u"open/readonly.txt"_s, "old");
    ASSERT_EQ(::chmod(QFile::encodeName(fileName).constData(), 0444), 0);
    const int exitCode = runInChild([&] {
        if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0))
            return 10;
        const auto written = fileio::writeWholeFile(fileName, "new");
        return written ? 1 : written.error().systemText() == u"Permission denied"_s ? 0 : 2;
    });
    if (exitCode == 10)
        GTEST_SKIP() << "cannot drop root rights";
    EXPECT_EQ(exitCode, 0) << "1: replaced, 2: wrong text";
    EXPECT_EQ(readFile(fileName), "old");
}

// Saving through a symbolic link changes the file it points to; the link stays.
TEST_F(WholeFileTest, WritesThroughSymbolicLink)
{
    ASSERT_TRUE(QDir(dir.path()).mkdir(u"real"_s));
    const QString target = writeFile(u"real/target.txt"_s, "old");
    const QString link = path(u"link.txt"_s);
    ASSERT_TRUE(QFile::link(u"real/target.txt"_s, link));

    ASSERT_TRUE(fileio::writeWholeFile(link, "new").has_value());
    EXPECT_TRUE(QFileInfo(link).isSymLink());
    EXPECT_EQ(readFile(target), "new");
    EXPECT_EQ(QDir(path(u"real"_s)).entryList(QDir::Files | QDir::Hidden),
              QStringList{u"target.txt"_s});
}

TEST_F(WholeFileTest, ReadFailuresGiveSystemText)
{
    ASSERT_TRUE(QDir(dir.path()).mkdir(u"folder"_s));
    writeFile(u"file.txt"_s, "x");
    const struct {
        const char *name;
        QString fileName;
        const char *systemText;
    } cases[] = {
        {"MissingFile", path(u"missing.txt"_s), "No such file or directory"},
        {"MissingFolder", path(u"missing/file.txt"_s), "No such file or directory"},
        {"Folder", path(u"folder"_s), "Is a directory"},
        {"ParentIsFile", path(u"file.txt/x.txt"_s), "Not a directory"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const auto decoded = fileio::readWholeFile(c.fileName, Unlimited);
        ASSERT_FALSE(decoded.has_value());
        EXPECT_EQ(decoded.error().failure, fileio::Failure::System);
        EXPECT_EQ(decoded.error().systemText().toStdString(), c.systemText);
    }
}

// Files whose size is not known beforehand are read to their end.
TEST_F(WholeFileTest, ReadsFileOfUnknownSize)
{
    const auto decoded = fileio::readWholeFile(u"/proc/self/status"_s, Unlimited);
    ASSERT_TRUE(decoded.has_value());
    EXPECT_TRUE(decoded->startsWith("Name:"));
    EXPECT_TRUE(decoded->contains("\nPid:"));
    EXPECT_TRUE(decoded->endsWith("\n"));
}

TEST(SystemErrorTextTest, TrimsTrailingSpacesControlsAndStops)
{
    const struct {
        QString in;
        QString out;
    } cases[] = {
        {u"No such file or directory."_s, u"No such file or directory"_s},
        {u"Text \r\n"_s, u"Text"_s},
        {u"Text.\t. \u0085"_s, u"Text"_s},
        {u"Mr. Smith's disk."_s, u"Mr. Smith's disk"_s},
        {u"  leading stays"_s, u"  leading stays"_s},
        {u"Ellipsis..."_s, u"Ellipsis"_s},
        {u". \n"_s, QString()},
        {QString(), QString()},
    };
    for (const auto &c : cases)
        EXPECT_EQ(fileio::trimmedErrorText(c.in), c.out)
            << ::testing::PrintToString(c.in);
}

TEST(SystemErrorTextTest, GivesSystemMessages)
{
    EXPECT_EQ(fileio::systemErrorText(ENOENT), u"No such file or directory"_s);
    EXPECT_EQ(fileio::systemErrorText(EISDIR), u"Is a directory"_s);
    EXPECT_EQ(fileio::systemErrorText(EACCES), u"Permission denied"_s);
}

} // namespace
