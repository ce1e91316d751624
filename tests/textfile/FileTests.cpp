#include "TempDir.h"
#include "TextFileTesting.h"

#include "textfile/Detail.h"

#include <QDir>
#include <QFileInfo>

#include <cerrno>
#include <csignal>
#include <functional>

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace Qt::StringLiterals;
using namespace textfile_testing;
using textfile::Encoding;
using textfile::ErrorKind;

namespace {

class TextFileTest : public TempDirTest {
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

TEST_F(TextFileTest, WrittenFileReadsBackInEveryEncoding)
{
    const QString text = u"Žluťoučký kůň\r\n€ 100\r\n\r\nkonec"_s;
    const QString unicodeText = text + u" 😀 \uFEFF"_s;
    for (const Encoding encoding : AllEncodings) {
        SCOPED_TRACE(::testing::PrintToString(encoding));
        const QString fileName = path(u"text.txt"_s);
        for (const QString &written : {unicodeText, text}) { // the second write is shorter
            ASSERT_TRUE(textfile::writeTextFile(fileName, written, encoding).has_value());
            EXPECT_EQ(readFile(fileName), textfile::encode(written, encoding));
            const auto decoded = textfile::readTextFile(fileName);
            ASSERT_TRUE(decoded.has_value());
            EXPECT_EQ(decoded->text, written);
            const bool fallsBack = encoding == Encoding::SystemDefault && written == unicodeText;
            EXPECT_EQ(decoded->encoding, fallsBack ? Encoding::Utf8 : encoding);
        }
    }
    EXPECT_EQ(entries(), QStringList{u"text.txt"_s}) << "temporary files left behind";
}

// A new file gets the permissions any new file gets here, not those of a private
// temporary file; a replaced file keeps its own.
TEST_F(TextFileTest, WritingKeepsUsualPermissions)
{
    const QString plain = writeFile(u"plain.txt"_s, "x");
    const QString fresh = path(u"fresh.txt"_s);
    ASSERT_TRUE(textfile::writeTextFile(fresh, u"x"_s, Encoding::SystemDefault).has_value());
    EXPECT_EQ(QFileInfo(fresh).permissions(), QFileInfo(plain).permissions());

    const QString shared = writeFile(u"shared.txt"_s, "x");
    ASSERT_EQ(::chmod(QFile::encodeName(shared).constData(), 0640), 0);
    ASSERT_TRUE(textfile::writeTextFile(shared, u"y"_s, Encoding::SystemDefault).has_value());
    struct stat status {};
    ASSERT_EQ(::stat(QFile::encodeName(shared).constData(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0640u);
}

TEST_F(TextFileTest, WriteFailuresGiveSystemTextAndTouchNothing)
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
        const auto written = textfile::writeTextFile(c.fileName, u"new"_s, Encoding::Utf8);
        ASSERT_FALSE(written.has_value());
        EXPECT_EQ(written.error().kind, ErrorKind::CannotCreate);
        EXPECT_EQ(written.error().systemText.toStdString(), c.systemText);
    }
    EXPECT_EQ(readFile(path(u"old.txt"_s)), old);
    EXPECT_EQ(readFile(path(u"folder/inside.txt"_s)), old);
    EXPECT_EQ(entries(), (QStringList{u"folder"_s, u"old.txt"_s}));
    EXPECT_EQ(QDir(path(u"folder"_s)).entryList(QDir::Files | QDir::Hidden),
              QStringList{u"inside.txt"_s});
}

// A write that fails half way (here: the file size limit) leaves the previous file as
// it was and no temporary file behind.
TEST_F(TextFileTest, FailedWriteLeavesPreviousFileIntact)
{
    const QByteArray old = "previous text\r\n";
    const QString fileName = writeFile(u"keep.txt"_s, old);
    const QString bigText(256 * 1024, u'x');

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
        const auto written = textfile::writeTextFile(fileName, bigText, Encoding::SystemDefault);
        if (written)
            return 1;
        const QByteArray text = written.error().systemText.toUtf8();
        if (::write(pipeEnds[1], text.constData(), size_t(text.size())) != text.size())
            return 4;
        return written.error().kind == ErrorKind::CannotCreate ? 0 : 2;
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
TEST_F(TextFileTest, ReadOnlyFolderStillSavesWritableFile)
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
        if (!textfile::writeTextFile(existing, u"new text"_s, Encoding::SystemDefault))
            return 1;
        const auto created = textfile::writeTextFile(fresh, u"new text"_s, Encoding::SystemDefault);
        if (created)
            return 2;
        return created.error().systemText == u"Permission denied"_s ? 0 : 3;
    });
    ::chmod(lockedName.constData(), 0755);
    if (exitCode == 10 || exitCode == 11)
        GTEST_SKIP() << "cannot make a folder read-only for this process (code " << exitCode << ')';
    EXPECT_EQ(exitCode, 0) << "1: existing file not saved, 2: new file created, 3: wrong text";
    EXPECT_EQ(readFile(existing), "new text");
    EXPECT_FALSE(QFileInfo::exists(fresh));
}

// Although its folder would allow replacing it.
TEST_F(TextFileTest, ReadOnlyFileIsNotReplaced)
{
    ASSERT_TRUE(QDir(dir.path()).mkdir(u"open"_s));
    ASSERT_EQ(::chmod(QFile::encodeName(dir.path()).constData(), 0755), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(path(u"open"_s)).constData(), 0777), 0);
    const QString fileName = writeFile(u"open/readonly.txt"_s, "old");
    ASSERT_EQ(::chmod(QFile::encodeName(fileName).constData(), 0444), 0);
    const int exitCode = runInChild([&] {
        if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0))
            return 10;
        const auto written = textfile::writeTextFile(fileName, u"new"_s, Encoding::Utf8);
        return written ? 1 : written.error().systemText == u"Permission denied"_s ? 0 : 2;
    });
    if (exitCode == 10)
        GTEST_SKIP() << "cannot drop root rights";
    EXPECT_EQ(exitCode, 0) << "1: replaced, 2: wrong text";
    EXPECT_EQ(readFile(fileName), "old");
}

// Saving through a symbolic link changes the file it points to; the link stays.
TEST_F(TextFileTest, WritesThroughSymbolicLink)
{
    ASSERT_TRUE(QDir(dir.path()).mkdir(u"real"_s));
    const QString target = writeFile(u"real/target.txt"_s, "old");
    const QString link = path(u"link.txt"_s);
    ASSERT_TRUE(QFile::link(u"real/target.txt"_s, link));

    ASSERT_TRUE(textfile::writeTextFile(link, u"new"_s, Encoding::Utf8).has_value());
    EXPECT_TRUE(QFileInfo(link).isSymLink());
    EXPECT_EQ(readFile(target), textfile::encode(u"new"_s, Encoding::Utf8));
    EXPECT_EQ(QDir(path(u"real"_s)).entryList(QDir::Files | QDir::Hidden),
              QStringList{u"target.txt"_s});
}

TEST_F(TextFileTest, ReadFailuresGiveSystemText)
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
        const auto decoded = textfile::readTextFile(c.fileName);
        ASSERT_FALSE(decoded.has_value());
        EXPECT_EQ(decoded.error().kind, ErrorKind::CannotOpen);
        EXPECT_EQ(decoded.error().systemText.toStdString(), c.systemText);
    }
}

// Files whose size is not known beforehand are read to their end.
TEST_F(TextFileTest, ReadsFileOfUnknownSize)
{
    const auto decoded = textfile::readTextFile(u"/proc/self/status"_s);
    ASSERT_TRUE(decoded.has_value());
    EXPECT_TRUE(decoded->text.startsWith(u"Name:"_s));
    EXPECT_TRUE(decoded->text.contains(u"\r\nPid:"_s));
    EXPECT_TRUE(decoded->text.endsWith(u"\r\n"_s));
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
        EXPECT_EQ(textfile::detail::trimmedErrorText(c.in), c.out)
            << ::testing::PrintToString(c.in);
}

TEST(SystemErrorTextTest, GivesSystemMessages)
{
    EXPECT_EQ(textfile::systemErrorText(ENOENT), u"No such file or directory"_s);
    EXPECT_EQ(textfile::systemErrorText(EISDIR), u"Is a directory"_s);
    EXPECT_EQ(textfile::systemErrorText(EACCES), u"Permission denied"_s);
}

} // namespace
