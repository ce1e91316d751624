#include "ScreenReader.h"

#include <QDir>

// The real window with a stand-in in its drawing helper's place: confined as the helper
// is, and, once asked to draw, doing what a helper taken over by its file would do to
// the window (kill it, write into its memory, reach the X server, push keys into its
// terminal). The window lives, keeps its unsaved text, and nothing is typed.
class EndToEndTakenOverHelper : public EndToEndCommands {
protected:
    static inline const QString Memo1 = QStringLiteral("Text dokumentu");

    ScreenReader reader;
    QTemporaryDir bin; // the program, its data and the stand-in as its helper
    QString output;    // what the program has said on its standard output and error

    void SetUp() override
    {
        EndToEndCommands::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        REQUIRE_SCREEN_READER_TOOLS();
        const QString failure = reader.start(x->environment());
        ASSERT_TRUE(failure.isEmpty()) << failure.toStdString();
        // The program looks for its helper beside itself first, and reads its data there.
        ASSERT_TRUE(QFile::copy(QStringLiteral(DIALOGY_EXE), bin.filePath(QStringLiteral("dialogy"))));
        ASSERT_TRUE(QFile::copy(QStringLiteral(DIALOGY_STANDIN_HELPER), bin.filePath(QStringLiteral("dialogy-picture"))));
        const QDir build(QStringLiteral(DIALOGY_BUILD_DIR));
        for (const QString &data : build.entryList({QStringLiteral("*.txt")}, QDir::Files))
            ASSERT_TRUE(QFile::copy(build.filePath(data), bin.filePath(data)));
        // Into a file, which nothing has to keep reading for the program to go on.
        programChannels = QProcess::MergedChannels;
        program.setStandardOutputFile(cwd.filePath(QStringLiteral("output.txt")));
    }

    void TearDown() override
    {
        EndToEndCommands::TearDown();
        reader.stop();
    }

    QString memo1Text(qint64 pid) const
    {
        const QJsonObject seen = reader.probe({QStringLiteral("describe"), QString::number(pid), Memo1});
        return seen[QStringLiteral("panel")][QStringLiteral("text")].toString();
    }

    // Reads the program's output until it holds `wanted`, or 20 s have passed.
    bool waitForOutput(const QString &wanted)
    {
        QElapsedTimer clock;
        clock.start();
        for (;;) {
            output = QString::fromUtf8(readFile(cwd.filePath(QStringLiteral("output.txt"))));
            if (output.contains(wanted) || clock.elapsed() > 20000)
                return output.contains(wanted);
            QThread::msleep(200);
        }
    }
};

TEST_F(EndToEndTakenOverHelper, TheWindowLivesKeepsItsTextAndNothingIsTyped)
{
    QImage green(4, 4, QImage::Format_RGB32);
    green.fill(Qt::green);
    const QString picture = cwd.filePath(QStringLiteral("obrazek.bmp"));
    ASSERT_TRUE(green.save(picture, "BMP"));

    ASSERT_NO_FATAL_FAILURE(start(bin.filePath(QStringLiteral("dialogy")), reader.programEnvironment()));
    const qint64 pid = program.processId();
    clickAt(150, 400); // Memo1 takes the keyboard, its caret at the end of its text
    QThread::msleep(300);
    x->xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("60"), QStringLiteral("ahoj svete")});
    QString typed;
    QElapsedTimer clock;
    clock.start();
    while (!typed.endsWith(QStringLiteral("ahoj svete")) && clock.elapsed() < 15000) {
        QThread::msleep(200);
        typed = memo1Text(pid);
    }
    ASSERT_TRUE(typed.endsWith(QStringLiteral("ahoj svete"))) << "Memo1 holds " << typed.toStdString();

    clickAt(382, 32); // Otevřít soubor s obrázkem
    typeInto(QStringLiteral("^Otevřít$"), {QStringLiteral("ctrl+a")}, picture);
    confirmMessage(); // the name of the file to be opened
    waitUntilGone(QStringLiteral("^dialogy$"));
    // The stand-in's last attempt, a write into the window's memory, ends it.
    ASSERT_TRUE(waitForOutput(QStringLiteral("dialogy-picture: stand-in: trying process_vm_writev into the parent")))
        << output.toStdString();
    confirmMessage(); // the picture is refused as its helper died
    waitUntilGone(QStringLiteral("^dialogy$"));
    QThread::msleep(500);
    output = QString::fromUtf8(readFile(cwd.filePath(QStringLiteral("output.txt"))));

    EXPECT_EQ(program.state(), QProcess::Running) << "the window died";
    EXPECT_EQ(memo1Text(pid), typed) << "Memo1's unsaved text changed";
    // Each attempt was made, through the relay of the helper's standard error, and failed.
    for (const char *attempt : {"kill the parent", "kill every process", "connect to the X server's socket",
                                "connect to the X server's abstract socket", "socket AF_UNIX",
                                "ioctl TIOCSTI on standard error", "prctl PR_SET_PDEATHSIG 0"}) {
        SCOPED_TRACE(attempt);
        EXPECT_TRUE(output.contains(QStringLiteral("dialogy-picture: stand-in: %1: failed: ").arg(QLatin1StringView(attempt))))
            << output.toStdString();
    }
    EXPECT_FALSE(output.contains(QStringLiteral(": allowed"))) << output.toStdString();
    const QString environment = output.section(QStringLiteral("stand-in: environment:"), 1).section(u'\n', 0, 0);
    ASSERT_FALSE(environment.isEmpty()) << output.toStdString();
    for (const char *reaching : {"HOME", "XDG_RUNTIME_DIR", "DISPLAY", "XAUTHORITY", "DBUS_SESSION_BUS_ADDRESS",
                                 "QT_LINUX_ACCESSIBILITY_ALWAYS_ON"})
        EXPECT_FALSE(environment.split(u' ').contains(QLatin1StringView(reaching))) << environment.toStdString();
}
