#include "TempDir.h"

#include "fileio/WholeFile.h"

#include <QDir>
#include <QFileInfo>

#include <cerrno>
#include <csignal>
#include <functional>
#include <limits>

#include <cstdlib>
#include <cstring>
#include <iostream>
#include <memory>
#include <vector>

#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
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
            EXPECT_EQ(read.error().kind, fileio::ErrorKind::TooLarge);
            EXPECT_TRUE(read.error().detail.isEmpty());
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
    EXPECT_EQ(read.error().kind, fileio::ErrorKind::TooLarge);

    const auto unknownSize = fileio::readWholeFile(u"/proc/self/status"_s, 100);
    ASSERT_FALSE(unknownSize.has_value());
    EXPECT_EQ(unknownSize.error().kind, fileio::ErrorKind::TooLarge);
}

// Names that are not files are refused at once by what they are, both ways: a pipe with
// no writer would keep the program waiting for good, a device be read without end, and
// a save would put a file in their place or write into them.
TEST_F(WholeFileTest, PipesDevicesAndSocketsAreRefusedAtOnce)
{
    const QString fifo = path(u"fifo"_s);
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0666), 0);
    const QString socketName = path(u"socket"_s);
    const int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(listener, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray encodedSocket = QFile::encodeName(socketName);
    ASSERT_LT(size_t(encodedSocket.size()), sizeof address.sun_path);
    std::memcpy(address.sun_path, encodedSocket.constData(), size_t(encodedSocket.size()));
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
    int pipeEnds[2];
    ASSERT_EQ(::pipe(pipeEnds), 0); // what bash's <(command) hands over as /dev/fd/N

    const QString pipeText = u"Is a pipe, not a regular file"_s;
    const QString deviceText = u"Is a device, not a regular file"_s;
    const struct {
        const char *name;
        QString fileName;
        QString systemText;
        fileio::FileType type;
    } cases[] = {
        {"NamedPipeWithoutWriter", fifo, pipeText, fileio::FileType::Pipe},
        {"ProcessSubstitution", u"/dev/fd/%1"_s.arg(pipeEnds[0]), pipeText, fileio::FileType::Pipe},
        {"DevZero", u"/dev/zero"_s, deviceText, fileio::FileType::CharacterDevice},
        {"DevNull", u"/dev/null"_s, deviceText, fileio::FileType::CharacterDevice},
        {"Socket", socketName, u"Is a socket, not a regular file"_s, fileio::FileType::Socket},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const auto opened = fileio::InputFile::open(c.fileName);
        ASSERT_FALSE(opened.has_value());
        EXPECT_EQ(opened.error().kind, fileio::ErrorKind::NotAFile);
        EXPECT_EQ(opened.error().detail, c.systemText);
        EXPECT_EQ(opened.error().reason, c.type);
        const auto read = fileio::readWholeFile(c.fileName, Unlimited);
        ASSERT_FALSE(read.has_value());
        EXPECT_EQ(read.error().detail, c.systemText);
        const auto written = fileio::writeWholeFile(c.fileName, "new");
        ASSERT_FALSE(written.has_value());
        EXPECT_EQ(written.error().kind, fileio::ErrorKind::NotAFile);
        EXPECT_EQ(written.error().detail, c.systemText);
        EXPECT_EQ(written.error().reason, c.type);
    }
    ::close(pipeEnds[0]);
    ::close(pipeEnds[1]);
    ::close(listener);
    struct stat status {};
    ASSERT_EQ(::stat(QFile::encodeName(fifo).constData(), &status), 0);
    EXPECT_TRUE(S_ISFIFO(status.st_mode)) << "the pipe was replaced";
    ASSERT_EQ(::stat("/dev/null", &status), 0);
    EXPECT_TRUE(S_ISCHR(status.st_mode)) << "/dev/null was replaced";
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot | QDir::Hidden,
                                         QDir::Name),
              (QStringList{u"fifo"_s, u"socket"_s}))
        << "a file was left behind";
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
    EXPECT_EQ(folder.error().detail, u"Is a directory"_s);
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
        EXPECT_EQ(written.error().kind, fileio::ErrorKind::System);
        EXPECT_EQ(written.error().detail.toStdString(), c.systemText);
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
        const QByteArray text = written.error().detail.toUtf8();
        if (::write(pipeEnds[1], text.constData(), size_t(text.size())) != text.size())
            return 4;
        return written.error().kind == fileio::ErrorKind::System ? 0 : 2;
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
// Bytes handed out a piece at a time, as a text is saved.
class Pieces final : public fileio::ByteSource {
public:
    explicit Pieces(std::vector<QByteArray> pieces) : m_pieces(std::move(pieces)) {}
    qint64 size() override
    {
        qint64 total = 0;
        for (const QByteArray &piece : m_pieces)
            total += piece.size();
        return total;
    }
    std::expected<void, fileio::Error> writeTo(fileio::ByteSink &sink) override
    {
        for (const QByteArray &piece : m_pieces) {
            if (auto put = sink.put(piece); !put)
                return put;
        }
        return {};
    }

private:
    std::vector<QByteArray> m_pieces;
};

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
        if (readFile(existing) != "new text")
            return 4;
        // The same with bytes made as they are written, in pieces.
        Pieces pieces({"made ", "in ", "", "pieces"});
        if (!fileio::writeFile(existing, pieces) || readFile(existing) != "made in pieces")
            return 5;
        if (!fileio::writeWholeFile(existing, "new text"))
            return 1;
        const auto created = fileio::writeWholeFile(fresh, "new text");
        if (created)
            return 2;
        return created.error().detail == u"Permission denied"_s ? 0 : 3;
    });
    ::chmod(lockedName.constData(), 0755);
    if (exitCode == 10 || exitCode == 11)
        GTEST_SKIP() << "cannot make a folder read-only for this process (code " << exitCode << ')';
    EXPECT_EQ(exitCode, 0) << "1: existing file not saved, 2: new file created, 3: wrong text, "
                              "4: wrong bytes saved, 5: bytes made in pieces not saved";
    EXPECT_EQ(readFile(existing), "new text");
    EXPECT_FALSE(QFileInfo::exists(fresh));
}

// A user who may write a file but not its folder saves it in place. On a full disk the
// save is refused with the system's reason before a byte of the old file changes; with
// room enough, the file holds exactly the new bytes. Both on a file system that reserves
// room (tmpfs) and on one that cannot (ext2, where free space is counted instead).
// Mounting small file systems and acting as another user need root (CI runs as root),
// so elsewhere the test is skipped.
TEST_F(WholeFileTest, SavingInPlaceOnAFullDiskKeepsTheOldFile)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to mount small file systems and to save as another user";
    ASSERT_EQ(::chmod(QFile::encodeName(dir.path()).constData(), 0755), 0);
    const QString image = path(u"ext2.img"_s);
    const struct {
        const char *name;
        std::function<bool(const QByteArray &)> mount; // false: cannot be had here
    } fileSystems[] = {
        {"tmpfs, which reserves room",
         [](const QByteArray &at) { return ::mount("tmpfs", at.constData(), "tmpfs", 0, "size=64k,mode=0755") == 0; }},
        {"ext2, which cannot",
         [&](const QByteArray &at) {
             const QByteArray commands = "truncate -s 1M '" + QFile::encodeName(image) + "' && mkfs.ext2 -q -m 0 -b 1024 '"
                                         + QFile::encodeName(image) + "' && mount -o loop '" + QFile::encodeName(image)
                                         + "' '" + at + "' 2>/dev/null";
             return std::system(commands.constData()) == 0;
         }},
    };
    const QByteArray old = QByteArray("previous text\r\n").repeated(1250); // 18,750 bytes
    // The old file takes 19 blocks of 1 KiB on ext2 (and one index block), 5 pages of
    // 4 KiB on tmpfs.
    const char *const full = "No space left on device";
    const struct {
        const char *name;
        QByteArray bytes;
        const char *systemText[2]; // on tmpfs, on ext2; nullptr: saved
    } cases[] = {
        {"GrowsPastTheFreeRoom", QByteArray(40000, 'n'), {full, full}},
        {"NeedsOneBlockMoreOnExt2", QByteArray(20000, 'm'), {nullptr, full}},
        {"GrowsWithinItsOwnBlocks", QByteArray(19000, 'g'), {nullptr, nullptr}},
        {"Shrinks", QByteArray(1000, 's'), {nullptr, nullptr}},
    };
    int mounted = 0;
    for (int fs = 0; fs < 2; ++fs) {
        const auto &fileSystem = fileSystems[fs];
        SCOPED_TRACE(fileSystem.name);
        const QString mountPoint = path(QString::fromLatin1(fileSystem.name).left(4));
        ASSERT_TRUE(QDir().mkdir(mountPoint));
        const QByteArray mountName = QFile::encodeName(mountPoint);
        if (!fileSystem.mount(mountName)) {
            std::cout << "[  SKIPPED ] " << fileSystem.name << ": cannot be mounted here\n";
            continue;
        }
        ++mounted;
        const std::unique_ptr<const char, void (*)(const char *)> unmount(
            mountName.constData(), [](const char *name) { ::umount2(name, MNT_DETACH); });

        // The folder is root's; the file is the user's.
        const QString fileName = mountPoint + u"/doc.txt"_s;
        ASSERT_TRUE(fileio::writeWholeFile(fileName, old).has_value());
        ASSERT_EQ(::chown(QFile::encodeName(fileName).constData(), 65534, 65534), 0);
        {
            QFile filler(mountPoint + u"/filler"_s);
            ASSERT_TRUE(filler.open(QIODevice::WriteOnly | QIODevice::Unbuffered));
            for (const qsizetype size : {4096, 1024, 1}) {
                const QByteArray block(size, 'f');
                while (filler.write(block) == block.size()) {
                }
            }
        }

        QByteArray want = old;
        for (const auto &c : cases) {
            SCOPED_TRACE(c.name);
            int pipeEnds[2];
            ASSERT_EQ(::pipe(pipeEnds), 0);
            const int exitCode = runInChild([&] {
                ::close(pipeEnds[0]);
                if (::setgid(65534) != 0 || ::setuid(65534) != 0)
                    return 10;
                if (::access(mountName.constData(), W_OK) == 0)
                    return 11;
                const auto written = fileio::writeWholeFile(fileName, c.bytes);
                const QByteArray text = written ? QByteArray() : written.error().detail.toUtf8();
                if (::write(pipeEnds[1], text.constData(), size_t(text.size())) != text.size())
                    return 12;
                return written ? 0 : 1;
            });
            ::close(pipeEnds[1]);
            char buffer[256] = {};
            const ssize_t count = ::read(pipeEnds[0], buffer, sizeof buffer - 1);
            ::close(pipeEnds[0]);
            ASSERT_LT(exitCode, 10) << "test setup failed (code " << exitCode << ')';
            if (c.systemText[fs]) {
                EXPECT_EQ(exitCode, 1) << "saved although the disk is full";
                EXPECT_EQ(QByteArray(buffer, int(std::max<ssize_t>(count, 0))), c.systemText[fs]);
            } else {
                EXPECT_EQ(exitCode, 0) << "not saved: " << buffer;
                want = c.bytes;
            }
            const QByteArray have = readFile(fileName);
            EXPECT_TRUE(have == want) << "have " << have.size() << " bytes beginning \"" << have.left(12).toStdString()
                                      << "\", want " << want.size() << " beginning \"" << want.left(12).toStdString() << '"';
        }
    }
    if (mounted == 0)
        GTEST_SKIP() << "neither a tmpfs nor a loop device can be mounted here";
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
        return written ? 1 : written.error().detail == u"Permission denied"_s ? 0 : 2;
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
        EXPECT_EQ(decoded.error().kind, fileio::ErrorKind::System);
        EXPECT_EQ(decoded.error().detail.toStdString(), c.systemText);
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
