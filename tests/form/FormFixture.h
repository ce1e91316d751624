#pragma once

#include "ModalDriver.h"
#include "QtPrinters.h"
#include "TempDir.h"

#include "Unit1/Unit1.h"
#include "gui/Application.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QImage>
#include <QImageWriter>
#include <QTest>

#include <memory>

// A fresh main window per test, with its own home folder (the samples go there) and its
// own program folder (introduction and fragments are read from there).
class FormTest : public TempDirTest {
protected:
    QTemporaryDir home;
    QTemporaryDir programDir;
    ModalDriver modals;

    static gui::Application &application()
    {
        static int argc = 1;
        static char name[] = "form_tests";
        static char *argv[] = {name, nullptr};
        static gui::Application app(argc, argv);
        return app;
    }

    void SetUp() override
    {
        application();
        qputenv("HOME", home.path().toUtf8());
        qputenv("XDG_CONFIG_HOME", home.filePath(QStringLiteral(".config")).toUtf8());
        gui::Application::setExecutableFolderForTesting(programDir.path() + u'/');
        ProgramFolder.clear();
        BannerPos = 0;
    }

    void TearDown() override
    {
        delete Form1;
        Form1 = nullptr;
        gui::Application::setExecutableFolderForTesting(QString());
    }

    QString programFile(const QString &name) const { return programDir.filePath(name); }
    QString homeFile(const QString &name) const { return home.filePath(name); }

    void putProgramFile(const QString &name, const QByteArray &bytes) const
    {
        QFile file(programFile(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }

    // Creates and shows the window as the program does at start.
    void createForm()
    {
        application().createForm(Form1);
        ASSERT_NE(Form1, nullptr);
        settle();
    }

    // Lets pending events (show, resize, timers) run.
    static void settle(int ms = 100) { QTest::qWait(ms); }

    // Clicks a button and waits until every window the click opened has been answered.
    void click(gui::Button &button)
    {
        button.click();
        settle(20);
    }
};

// A picture file's bytes, as Qt's writer for the format makes them.
inline QByteArray encoded(const QImage &image, const char *format)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    EXPECT_TRUE(writer.write(image)) << format;
    return bytes;
}
