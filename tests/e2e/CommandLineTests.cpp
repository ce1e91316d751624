/*
 * Runs the built program as a separate process and checks what becomes of its command line. The
 * first two tests need no window: they start it through QProcess and compare exit status and
 * output. The others build on a fixture that puts text, picture and pipe files into a working
 * directory, reads Image1 from a screenshot and reads Memo1 by saving it to a file. The
 * table-driven test confirms the expected error windows first, because its later checks demand
 * that no window of that title is left. The drag test ends in the same readers but delivers the
 * files by mouse.
 */
#include "E2eFixture.h"

#include <QUrl>

#include <sys/stat.h>

// Help, version and mistakes: the real program with no display at all.
TEST(CommandLine, AnswersWithoutADisplay)
{
    // An out or err left as {} demands that the stream stay empty, so help and version must write
    // nothing to standard error, and mistakes nothing to standard output.
    struct Case {
        const char *name;
        QStringList arguments;
        QList<std::pair<QString, QString>> environment;
        int status;
        QString out; // whole standard output, or its start when it ends in "…"
        QString err; // the same for standard error
    };
    const QString version = QStringLiteral("Dialogy " DIALOGY_VERSION "\n");
    // The program names itself by its name, not by the path it was started by.
    const QString usage = QStringLiteral("Usage: dialogy [options] [files...]\n");
    const QString pouziti = QStringLiteral("Použití: dialogy [volby] [soubory...]\n");
    const QString C = QStringLiteral("C.UTF-8"), cs = QStringLiteral("cs_CZ.UTF-8");
    const QString lang = QStringLiteral("LANG"), lcAll = QStringLiteral("LC_ALL"),
                  lcMessages = QStringLiteral("LC_MESSAGES");
    const Case cases[] = {
        {"--help", {QStringLiteral("--help")}, {{lang, C}}, 0, usage + u'…', {}},
        {"-h in Czech", {QStringLiteral("-h")}, {{lang, cs}}, 0, pouziti + u'…', {}},
        {"LC_ALL=C outranks a Czech LANG", {QStringLiteral("-h")}, {{lang, cs}, {lcAll, C}}, 0, usage + u'…', {}},
        {"LC_MESSAGES Czech outranks LANG", {QStringLiteral("-h")}, {{lang, C}, {lcMessages, cs}}, 0,
         pouziti + u'…', {}},
        {"--version", {QStringLiteral("--version")}, {{lang, C}}, 0, version, {}},
        {"-v in Czech, with a file after it", {QStringLiteral("-v"), QStringLiteral("a.txt")}, {{lang, cs}}, 0,
         version, {}},
        {"unknown long option", {QStringLiteral("--bogus"), QStringLiteral("a.txt")}, {{lang, C}}, 2, {},
         QStringLiteral("dialogy: Unknown option 'bogus'.\n") + usage + u'…'},
        {"unknown short option in Czech", {QStringLiteral("-x")}, {{lang, cs}}, 2, {},
         QStringLiteral("dialogy: Neznámá volba 'x'.\n") + pouziti + u'…'},
        {"a value the option does not take", {QStringLiteral("--version=2")}, {{lang, C}}, 2, {},
         QStringLiteral("dialogy: Unexpected value after '--version'.\n") + usage + u'…'},
        // The toolkit's own options, as a session manager or a user gives them.
        {"-session ID, as a session manager restarts a program",
         {QStringLiteral("-session"), QStringLiteral("10d2e3f4a5"), QStringLiteral("--version")}, {{lang, C}}, 0,
         version, {}},
        {"-style, -platform, -display and -reverse",
         {QStringLiteral("-style"), QStringLiteral("fusion"), QStringLiteral("--platform=xcb"), QStringLiteral("-display"),
          QStringLiteral(":99"), QStringLiteral("-reverse"), QStringLiteral("-h")},
         {{lang, C}}, 0, usage + u'…', {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // The tester's own locale must not choose the language, so each variable that could is
        // cleared, including LANGUAGE, which can outrank the others.
        for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "LANG", "LC_ALL", "LC_MESSAGES", "LANGUAGE"})
            env.remove(QString::fromLatin1(name));
        // Were a window system touched, this would fail for want of a display.
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        // Comes after the removals, which would otherwise wipe out the case's own LANG or LC_ALL.
        for (const auto &[name, value] : c.environment)
            env.insert(name, value);
        QProcess p;
        p.setProcessEnvironment(env);
        p.start(QStringLiteral(DIALOGY_EXE), c.arguments);
        // On a hang or a failed start the assertion ends the whole test, so the remaining cases do
        // not run.
        ASSERT_TRUE(p.waitForFinished(20000));
        // Checked beside the exit code because that code means nothing after a crash.
        EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(p.exitCode(), c.status);
        const QString out = QString::fromUtf8(p.readAllStandardOutput());
        const QString err = QString::fromUtf8(p.readAllStandardError());
        for (const auto &[have, want] : {std::pair{out, c.out}, std::pair{err, c.err}}) {
            // chopped(1) takes off the "…" mark itself, leaving the text that must come first. The
            // "..." inside the usage line is three plain dots and does not set this off; version
            // ends in a line feed, so it is compared whole.
            if (want.endsWith(u'…'))
                EXPECT_TRUE(have.startsWith(want.chopped(1))) << "have:\n" << have.toStdString();
            else
                EXPECT_EQ(have, want);
        }
    }
}

// Started through a link of another name, or by a name found on the PATH, the usage
// line names the program as it was called.
TEST(CommandLine, UsageNamesTheProgramAsCalled)
{
    QTemporaryDir bin;
    ASSERT_TRUE(QFile::link(QStringLiteral(DIALOGY_EXE), bin.filePath(QStringLiteral("ukazka"))));
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("LANG"), QStringLiteral("C.UTF-8"));
    env.remove(QStringLiteral("LC_ALL"));
    env.remove(QStringLiteral("LC_MESSAGES"));
    // The link's directory goes first so that "ukazka" is found there, while the rest of the path
    // stays usable.
    env.insert(QStringLiteral("PATH"), bin.path() + u':' + env.value(QStringLiteral("PATH")));
    // The first call passes the link's full path, the second a bare name that the shell looks up
    // in the PATH set above. With exec the program replaces the shell, so the exit code and output
    // read below are its own.
    const std::pair<QString, QStringList> calls[] = {
        {bin.filePath(QStringLiteral("ukazka")), {QStringLiteral("--help")}},
        {QStringLiteral("/bin/sh"), {QStringLiteral("-c"), QStringLiteral("exec ukazka --help")}},
    };
    for (const auto &[program, arguments] : calls) {
        SCOPED_TRACE(arguments.join(u' ').toStdString());
        QProcess p;
        p.setProcessEnvironment(env);
        p.start(program, arguments);
        ASSERT_TRUE(p.waitForFinished(20000));
        EXPECT_EQ(p.exitCode(), 0);
        const QString out = QString::fromUtf8(p.readAllStandardOutput());
        EXPECT_TRUE(out.startsWith(QStringLiteral("Usage: ukazka [options] [files...]\n"))) << out.toStdString();
    }
}

namespace {

struct FilesCase {
    const char *name;
    // The table is built before any test has its temporary directory, so the path can only be
    // filled in when the test runs.
    QStringList arguments; // "@" stands for the working directory
    QByteArray memo;       // Memo1 as saved afterwards; empty: not looked at
    bool picture;          // Image1 shows the red picture
    int errors;            // error windows to confirm first
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// FilesCase; otherwise failures would describe the parameter by its raw bytes.
void PrintTo(const FilesCase &c, std::ostream *os)
{
    *os << c.name;
}

} // namespace

// Text and picture files in the working directory, and Memo1 read back through the save command.
class EndToEndFiles : public EndToEndCommands {
protected:
    void SetUp() override
    {
        EndToEndCommands::SetUp();
        // A skip or fatal failure inside the base SetUp returns only from that function, so it has
        // to be asked about here before going on.
        if (IsSkipped() || HasFatalFailure())
            return;
        // A failed assertion leaves only the lambda, not SetUp. It still counts as fatal, and
        // GoogleTest then does not run the test body.
        auto put = [this](const QString &name, const QByteArray &bytes) {
            QFile f(cwd.filePath(name));
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(bytes);
        };
        put(QStringLiteral("prvni.txt"), "prvni");
        put(QStringLiteral("druhy.txt"), "druhy");
        // A UTF-8 preamble followed by "kůň". The cases expect these same bytes from the save, so
        // they also check that the encoding and preamble survive.
        put(QStringLiteral("žluťoučký kůň.txt"), "\xEF\xBB\xBFk\xC5\xAF\xC5\x88");
        // Nobody ever writes to this pipe, so a plain blocking open for reading would wait
        // forever.
        ASSERT_EQ(::mkfifo(QFile::encodeName(cwd.filePath(QStringLiteral("roura"))).constData(), 0666), 0);
        QImage red(2, 2, QImage::Format_RGB32);
        red.fill(Qt::red);
        ASSERT_TRUE(red.save(cwd.filePath(QStringLiteral("cervena.bmp")), "BMP"));
    }

    // Memo1's text as the save command writes it.
    QByteArray savedMemo()
    {
        // The name is fixed, so call this once per test: a second call would find the first call's
        // file already there.
        const QString out = cwd.filePath(QStringLiteral("ulozeno.txt"));
        clickAt(231, 32); // Uložit textový soubor
        typeInto(QStringLiteral("^Uložit jako$"), {QStringLiteral("ctrl+a")}, out);
        confirmMessage();
        // ASSERT macros cannot be used in a function that returns a value; this text makes the
        // caller's comparison fail with a readable reason instead.
        if (!waitForFile(out))
            return "(not saved)";
        // The file can exist before its contents are complete.
        QThread::msleep(300);
        return readFile(out);
    }

    QColor image1Middle()
    {
        const QImage shot = x->screenshot(cwd.filePath(QStringLiteral("shot.png")));
        // The panel's corner in the window is (314, 77) and its size 296 by 476, so half of each
        // gives the point (462, 315).
        return at(shot, frame, 314 + 148, 77 + 238);
    }

    // Whether Image1's middle comes to show the colour: a loaded machine may paint late.
    bool image1MiddleBecomes(const QColor &colour)
    {
        // Twenty tries a quarter of a second apart wait about five seconds, plus the time the
        // screenshots take.
        for (int attempt = 0; attempt < 20; ++attempt) {
            if (image1Middle() == colour)
                return true;
            QThread::msleep(250);
        }
        return false;
    }
};

// Files named on the command line: opened after start-up, no message, dialog or sample.
class CommandLineFiles : public EndToEndFiles, public ::testing::WithParamInterface<FilesCase> {};

TEST_P(CommandLineFiles, OpenIntoTheirPanels)
{
    const FilesCase &c = GetParam();
    QStringList arguments;
    // Each argument is taken by value because replace() edits in place and the case is const.
    for (QString argument : c.arguments)
        arguments << argument.replace(QStringLiteral("@"), cwd.path());
    start(QStringLiteral(DIALOGY_EXE), {}, arguments);
    for (int i = 0; i < c.errors; ++i) {
        const auto error = x->waitForWindow(QStringLiteral("^dialogy$"), 5000);
        ASSERT_TRUE(error.has_value()) << "error window " << i + 1 << " never came";
        confirmMessage();
        // Every error window has the same title, so the next round could otherwise mistake the one
        // just confirmed for a new one.
        waitUntilGone(QStringLiteral("^dialogy$"));
    }
    // Gives an unexpected window time to appear; the checks for absence would pass too easily
    // straight away.
    QThread::msleep(300);
    EXPECT_FALSE(x->windowExists(QStringLiteral("^dialogy$"))) << "a message window stands open";
    EXPECT_FALSE(x->windowExists(QStringLiteral("^Otevřít$"))) << "a dialog stands open";
    // Opening a text through the window's button leaves aaa.txt in the home directory, as
    // CommandTests.cpp checks; files from the command line must not.
    EXPECT_FALSE(QFile::exists(homeFile(QStringLiteral("aaa.txt")))) << "a sample was written";
    EXPECT_FALSE(QFile::exists(homeFile(QStringLiteral("aaa.bmp")))) << "a sample was written";

    if (c.picture)
        EXPECT_TRUE(image1MiddleBecomes(Qt::red)) << "Image1's middle";
    else
        EXPECT_NE(image1Middle(), QColor(Qt::red)) << "Image1's middle";
    // Saving comes last because it brings up a dialog and a message of its own, which would upset
    // the window checks above.
    if (!c.memo.isEmpty()) {
        EXPECT_EQ(savedMemo(), c.memo);
    }
}

INSTANTIATE_TEST_SUITE_P(
    , CommandLineFiles,
    ::testing::Values(
        FilesCase{"TextByRelativeName", {QStringLiteral("prvni.txt")}, "prvni", false, 0},
        FilesCase{"Picture", {QStringLiteral("cervena.bmp")}, {}, true, 0},
        FilesCase{"TextAndPictureTheLastTextWins",
                  {QStringLiteral("prvni.txt"), QStringLiteral("@/cervena.bmp"), QStringLiteral("druhy.txt")}, "druhy",
                  true, 0},
        FilesCase{"MissingFileShowsTheErrorAndTheNextOpens",
                  {QStringLiteral("chybi.txt"), QStringLiteral("druhy.txt")}, "druhy", false, 1},
        FilesCase{"SpacesAndCzechLetters", {QStringLiteral("žluťoučký kůň.txt")}, "\xEF\xBB\xBFk\xC5\xAF\xC5\x88",
                  false, 0},
        FilesCase{"FileUri",
                  {QStringLiteral("file://@/%C5%BElu%C5%A5ou%C4%8Dk%C3%BD%20k%C5%AF%C5%88.txt")},
                  "\xEF\xBB\xBFk\xC5\xAF\xC5\x88", false, 0},
        // A pipe with no writer used to freeze the window for good.
        FilesCase{"PipeIsRefusedAtOnce", {QStringLiteral("roura"), QStringLiteral("druhy.txt")}, "druhy", false, 1},
        FilesCase{"AddressOfAnotherComputerIsRefused",
                  {QStringLiteral("file://server/@/prvni.txt"), QStringLiteral("druhy.txt")}, "druhy", false, 1},
        FilesCase{"ToolkitOptionsGoToTheToolkit",
                  {QStringLiteral("-session"), QStringLiteral("10d2e3f4a5"), QStringLiteral("-name"),
                   QStringLiteral("dialogy"), QStringLiteral("prvni.txt")},
                  "prvni", false, 0}),
    [](const ::testing::TestParamInfo<FilesCase> &info) { return std::string(info.param.name); });

// A real drag from another program, through the X server's drag-and-drop protocol.
TEST_F(EndToEndFiles, FilesDraggedFromAnotherProgramOpen)
{
    start();
    QProcess source;
    // The drag source has to be on the same X server as the program, or neither the pointer nor
    // the drop could pass between them.
    source.setProcessEnvironment(x->environment());
    source.start(QStringLiteral(DIALOGY_DRAG_SOURCE),
                 {cwd.filePath(QStringLiteral("cervena.bmp")), cwd.filePath(QStringLiteral("žluťoučký kůň.txt"))});
    ASSERT_TRUE(source.waitForStarted(5000));
    const auto sourceWindow = x->waitForWindow(QStringLiteral("^drag source$"));
    ASSERT_TRUE(sourceWindow.has_value());
    QThread::msleep(300);
    const QPoint from = x->geometry(*sourceWindow).center();
    const QPoint to = frame.topLeft() + QPoint(150, 300); // over Memo1
    x->xdotool({QStringLiteral("mousemove"), QString::number(from.x()), QString::number(from.y())});
    x->xdotool({QStringLiteral("mousedown"), QStringLiteral("1")});
    QThread::msleep(300);
    // The pointer moves in small steps with the button held, since a toolkit starts a drag only
    // after some movement and the target follows it through motion. Multiplying before dividing
    // makes the last step land exactly on the target: from (100, 100) to (200, 300), step 1 is
    // (110, 120) and step 10 is (200, 300).
    for (int step = 1; step <= 10; ++step) {
        const QPoint p = from + (to - from) * step / 10;
        x->xdotool({QStringLiteral("mousemove"), QString::number(p.x()), QString::number(p.y())});
        QThread::msleep(50);
    }
    QThread::msleep(300);
    x->xdotool({QStringLiteral("mouseup"), QStringLiteral("1")});
    // Waiting for the source to exit first makes sure its output is complete when it is read.
    ASSERT_TRUE(source.waitForFinished(10000));
    EXPECT_EQ(source.readAllStandardOutput().trimmed(), QByteArray("copied"));

    // The source can finish before the program has opened the files or shown a message about them.
    QThread::msleep(500);
    EXPECT_FALSE(x->windowExists(QStringLiteral("^dialogy$"))) << "a message window stands open";
    EXPECT_TRUE(image1MiddleBecomes(Qt::red));
    EXPECT_EQ(savedMemo(), QByteArray("\xEF\xBB\xBFk\xC5\xAF\xC5\x88"));
}
