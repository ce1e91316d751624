#pragma once

#include "XSession.h"

#include <QFile>

// The real program in a private X server, started from a working directory of its own
// with a home folder of its own.
class EndToEnd : public ::testing::Test {
protected:
    static inline const QString Caption =
        QStringLiteral("Dialog - práce se textovými a obrazovými soubory (čtení a ukládání)");

    std::unique_ptr<XSession> x;
    QTemporaryDir home;
    QTemporaryDir cwd;
    QProcess program;
    // Where the program's output goes: the test's own, unless a test reads it.
    QProcess::ProcessChannelMode programChannels = QProcess::ForwardedChannels;
    QString window;
    QRect frame;

    void SetUp() override
    {
        REQUIRE_X_TOOLS();
        x = std::make_unique<XSession>();
        ASSERT_TRUE(x->ok()) << "Xvfb did not start";
    }

    void TearDown() override
    {
        if (program.state() != QProcess::NotRunning) {
            program.kill();
            program.waitForFinished(3000);
        }
    }

    void start(const QString &executable = QStringLiteral(DIALOGY_EXE),
               const QList<std::pair<QString, QString>> &extraEnvironment = {}, const QStringList &arguments = {})
    {
        QProcessEnvironment env = x->environment();
        for (const auto &[name, value] : extraEnvironment)
            env.insert(name, value);
        env.insert(QStringLiteral("HOME"), home.path());
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral(".config")));
        program.setProcessEnvironment(env);
        program.setWorkingDirectory(cwd.path());
        program.setProcessChannelMode(programChannels);
        program.start(executable, arguments);
        ASSERT_TRUE(program.waitForStarted(5000));
        const auto found = x->waitForWindow(QStringLiteral("^Dialog - pr"));
        ASSERT_TRUE(found.has_value()) << "the main window never appeared";
        window = *found;
        QThread::msleep(700); // the first paint and the outer size settle
        frame = x->geometry(window);
    }

    QString homeFile(const QString &name) const { return home.filePath(name); }

    static QByteArray readFile(const QString &fileName)
    {
        QFile f(fileName);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    // Screen pixel at a point of the main window's client area.
    static QColor at(const QImage &shot, const QRect &frame, int x, int y)
    {
        return shot.pixelColor(frame.x() + x, frame.y() + y);
    }
};

// The program driven through its buttons, dialogs and message windows.
class EndToEndCommands : public EndToEnd {
protected:
    // Clicks at a point of the main window's client area.
    void clickAt(int cx, int cy)
    {
        x->xdotool({QStringLiteral("mousemove"), QString::number(frame.x() + cx), QString::number(frame.y() + cy),
                    QStringLiteral("click"), QStringLiteral("1")});
    }

    // Waits for a window, gives it the keyboard and types into it.
    void typeInto(const QString &namePattern, const QStringList &keys, const QString &text = QString())
    {
        const auto w = x->waitForWindow(namePattern);
        ASSERT_TRUE(w.has_value()) << "no window named " << namePattern.toStdString();
        QThread::msleep(300);
        x->xdotool({QStringLiteral("windowfocus"), QStringLiteral("--sync"), *w});
        for (const QString &key : keys)
            x->xdotool({QStringLiteral("key"), QStringLiteral("--delay"), QStringLiteral("50"), key});
        if (!text.isEmpty())
            x->xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("60"), text});
        x->xdotool({QStringLiteral("key"), QStringLiteral("Return")});
    }

    // The program's message windows carry its title.
    void confirmMessage() { typeInto(QStringLiteral("^dialogy$"), {}); }

    void waitUntilGone(const QString &namePattern)
    {
        for (int i = 0; i < 100 && x->windowExists(namePattern); ++i)
            QThread::msleep(100);
    }

    static bool waitForFile(const QString &fileName)
    {
        for (int i = 0; i < 100; ++i) {
            if (QFile::exists(fileName))
                return true;
            QThread::msleep(100);
        }
        return false;
    }
};
