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

// Skips the current test when the shared test pictures are not beside the project.
inline QString testDataPath(const QString &relative)
{
    return QDir(QStringLiteral(DIALOGY_TESTDATA_DIR)).filePath(relative);
}
#define REQUIRE_TESTDATA()                                                                  \
    do {                                                                                    \
        if (!QDir(QStringLiteral(DIALOGY_TESTDATA_DIR)).exists())                           \
            GTEST_SKIP() << "shared test pictures not found at " DIALOGY_TESTDATA_DIR       \
                            " (set -DDIALOGY_TESTDATA_DIR=...)";                            \
    } while (0)
