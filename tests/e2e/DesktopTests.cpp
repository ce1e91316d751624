#include "E2eFixture.h"

#include <QFileInfo>
#include <QRegularExpression>

// The installed program: its own folder under lib/ with its data, a link in bin/, a
// desktop entry, theme icons, software-centre metadata and manual pages, each to its
// validator's liking.
TEST_F(EndToEnd, RunsFromItsInstallTree)
{
    QTemporaryDir prefix;
    QProcess install;
    install.start(QStringLiteral(DIALOGY_CMAKE),
                  {QStringLiteral("--install"), QStringLiteral(DIALOGY_BUILD_DIR), QStringLiteral("--prefix"),
                   prefix.path()});
    ASSERT_TRUE(install.waitForFinished(60000));
    ASSERT_EQ(install.exitCode(), 0) << install.readAllStandardError().toStdString();

    const QString folder = prefix.filePath(QStringLiteral("lib/dialogy/"));
    for (const char *name : {"dialogy", "uvod.txt", "OTS1.txt", "UTS1.txt", "OPS1.txt", "UPS1.txt"})
        EXPECT_TRUE(QFileInfo::exists(folder + QLatin1StringView(name))) << name;
    const QFileInfo link(prefix.filePath(QStringLiteral("bin/dialogy")));
    EXPECT_TRUE(link.isSymLink());
    EXPECT_EQ(link.canonicalFilePath(), QFileInfo(folder + QStringLiteral("dialogy")).canonicalFilePath());
    const QString id = QStringLiteral(DIALOGY_APP_ID);
    for (int size : {16, 32, 48, 256}) {
        const QImage icon(prefix.filePath(QStringLiteral("share/icons/hicolor/%1x%1/apps/%2.png").arg(size).arg(id)));
        EXPECT_EQ(icon.size(), QSize(size, size));
    }

    // Each validator is given what the install tree holds and must be content with it.
    struct Check {
        const char *tool;
        QStringList arguments;
        bool findingsOnStderrOnly = false; // man prints the formatted page
    };
    const Check checks[] = {
        {"desktop-file-validate", {prefix.filePath(QStringLiteral("share/applications/%1.desktop").arg(id))}},
        {"appstreamcli",
         {QStringLiteral("validate"), QStringLiteral("--no-net"), QStringLiteral("--pedantic"),
          prefix.filePath(QStringLiteral("share/metainfo/%1.metainfo.xml").arg(id))}},
        {"man",
         {QStringLiteral("--warnings"), QStringLiteral("-E"), QStringLiteral("UTF-8"), QStringLiteral("-l"),
          QStringLiteral("-Tutf8"), QStringLiteral("-Z"), prefix.filePath(QStringLiteral("share/man/man1/dialogy.1.gz"))},
         true},
        {"man",
         {QStringLiteral("--warnings"), QStringLiteral("-E"), QStringLiteral("UTF-8"), QStringLiteral("-l"),
          QStringLiteral("-Tutf8"), QStringLiteral("-Z"), prefix.filePath(QStringLiteral("share/man/cs/man1/dialogy.1.gz"))},
         true},
    };
    for (const Check &check : checks) {
        SCOPED_TRACE(check.arguments.constLast().toStdString());
        if (QStandardPaths::findExecutable(QString::fromLatin1(check.tool)).isEmpty()) {
            ADD_FAILURE() << check.tool << " is missing (scripts/install-deps.sh installs it)";
            continue;
        }
        QProcess validate;
        validate.start(QString::fromLatin1(check.tool), check.arguments);
        ASSERT_TRUE(validate.waitForFinished(20000));
        const QByteArray out = validate.readAllStandardOutput();
        const QString said = QString::fromUtf8(validate.readAllStandardError() + (check.findingsOnStderrOnly ? "" : out));
        EXPECT_EQ(validate.exitCode(), 0) << said.toStdString();
        // The validators' notes, warnings and errors all start their lines with a letter and ":".
        static const QRegularExpression finding(QStringLiteral("^[IWEP]: |warning"),
                                                QRegularExpression::MultilineOption);
        EXPECT_FALSE(finding.match(said).hasMatch()) << said.toStdString();
    }

    // Started through the link from elsewhere, it finds its introduction: no error window.
    start(link.filePath());
    QThread::msleep(300);
    EXPECT_FALSE(x->windowExists(QStringLiteral("^dialogy$")));
}

TEST_F(EndToEnd, DoubleScaleKeepsTheLayoutInOnePiece)
{
    start(QStringLiteral(DIALOGY_EXE), {{QStringLiteral("QT_SCALE_FACTOR"), QStringLiteral("2")}});
    EXPECT_EQ(frame.size(), QSize(1600, 1200));
    const QImage shot = x->screenshot(cwd.filePath(QStringLiteral("shot.png")));
    ASSERT_FALSE(shot.isNull());
    EXPECT_EQ(at(shot, frame, 2 * 150, 2 * 400), QColor(0xD4, 0xD0, 0xC8)); // inside Memo1
    EXPECT_EQ(at(shot, frame, 2 * 618, 2 * 300), QColor(Qt::white));       // Memo2's margin
    const QColor face = at(shot, frame, 2 * 156, 2 * 30);                   // between two buttons
    EXPECT_EQ(at(shot, frame, 2 * 612, 2 * 300), face);                     // between the panels
    EXPECT_EQ(at(shot, frame, 2 * 700, 2 * 580), face);
}
