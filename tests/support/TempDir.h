#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

#include <gtest/gtest.h>

// A fresh folder per test, with helpers to write and read whole files in it.
class TempDirTest : public ::testing::Test {
protected:
    QTemporaryDir dir;

    QString path(const QString &name) const { return dir.filePath(name); }

    QString writeFile(const QString &name, const QByteArray &bytes) const
    {
        QFile file(path(name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly)) << name.toStdString();
        file.write(bytes);
        return file.fileName();
    }

    static QByteArray readFile(const QString &fileName)
    {
        QFile file(fileName);
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return file.readAll();
    }
};

// The shared test pictures: DIALOGY_TESTDATA_DIR from the environment, else the folder
// the build was configured with.
inline QString testDataDir()
{
    const QString fromEnvironment = qEnvironmentVariable("DIALOGY_TESTDATA_DIR");
    return fromEnvironment.isEmpty() ? QStringLiteral(DIALOGY_TESTDATA_DIR) : fromEnvironment;
}
inline QString testDataPath(const QString &relative)
{
    return QDir(testDataDir()).filePath(relative);
}
// Skips the current test when the shared test pictures are not beside the project; under
// CI (CI=true) their absence is a failure, so that a broken checkout cannot pass by skipping.
#define REQUIRE_TESTDATA()                                                                  \
    do {                                                                                    \
        if (!QDir(testDataDir()).exists()) {                                                \
            if (qEnvironmentVariable("CI") == u"true")                                      \
                FAIL() << "shared test pictures not found at " << testDataDir().toStdString(); \
            GTEST_SKIP() << "shared test pictures not found at " << testDataDir().toStdString() \
                         << " (set -DDIALOGY_TESTDATA_DIR=...)";                            \
        }                                                                                   \
    } while (0)
