#include "E2eFixture.h"

#include <QFileInfo>

// The installed program: its own folder under lib/ with its data, a link in bin/, a
// desktop entry and theme icons.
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
    for (int size : {16, 32, 48, 256}) {
        const QImage icon(prefix.filePath(QStringLiteral("share/icons/hicolor/%1x%1/apps/dialogy.png").arg(size)));
        EXPECT_EQ(icon.size(), QSize(size, size));
    }
    const QString desktop = prefix.filePath(QStringLiteral("share/applications/dialogy.desktop"));
    if (!QStandardPaths::findExecutable(QStringLiteral("desktop-file-validate")).isEmpty()) {
        QProcess validate;
        validate.start(QStringLiteral("desktop-file-validate"), {desktop});
        ASSERT_TRUE(validate.waitForFinished(20000));
        EXPECT_EQ(validate.exitCode(), 0) << validate.readAllStandardOutput().toStdString();
    } else {
        ADD_FAILURE() << "desktop-file-validate is missing (scripts/install-deps.sh installs it)";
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
