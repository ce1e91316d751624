#pragma once

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <optional>

// A private X server for the real program: Xvfb on a display it picks itself, so tests
// never meet another session's windows. Helpers wrap xdotool and ImageMagick's import.
class XSession {
public:
    XSession()
    {
        if (QStandardPaths::findExecutable(QStringLiteral("Xvfb")).isEmpty())
            return;
        m_server.setProgram(QStringLiteral("Xvfb"));
        m_server.setArguments({QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                               QStringLiteral("0"), QStringLiteral("2048x1536x24"), QStringLiteral("-nolisten"),
                               QStringLiteral("tcp")});
        m_server.start();
        if (!m_server.waitForStarted(5000))
            return;
        // Xvfb writes the display number it chose once it accepts connections.
        QElapsedTimer clock;
        clock.start();
        QByteArray out;
        while (!out.contains('\n') && clock.elapsed() < 10000) {
            m_server.waitForReadyRead(200);
            out += m_server.readAllStandardOutput();
        }
        if (out.contains('\n'))
            m_display = QStringLiteral(":") + QString::fromLatin1(out.trimmed());
    }

    ~XSession()
    {
        if (m_server.state() != QProcess::NotRunning) {
            m_server.terminate();
            m_server.waitForFinished(3000);
        }
    }

    bool ok() const { return !m_display.isEmpty(); }
    QString display() const { return m_display; }

    static QString missingTools()
    {
        QStringList missing;
        for (const char *tool : {"Xvfb", "xdotool", "import"}) {
            if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
                missing << QString::fromLatin1(tool);
        }
        return missing.join(u' ');
    }

    QProcessEnvironment environment() const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DISPLAY"), m_display);
        env.remove(QStringLiteral("QT_QPA_PLATFORM"));
        env.remove(QStringLiteral("WAYLAND_DISPLAY"));
        // A bare X server: no desktop, so no desktop theme and Qt's own dialogs, unless a
        // test asks for one.
        for (const char *name : {"QT_QPA_PLATFORMTHEME", "XDG_CURRENT_DESKTOP", "XDG_SESSION_DESKTOP",
                                 "DESKTOP_SESSION", "GNOME_DESKTOP_SESSION_ID", "KDE_FULL_SESSION"})
            env.remove(QString::fromLatin1(name));
        return env;
    }

    // Runs a tool against this display; its standard output, trimmed.
    QString run(const QString &program, const QStringList &arguments, int *exitCode = nullptr) const
    {
        QProcess p;
        p.setProcessEnvironment(environment());
        p.start(program, arguments);
        p.waitForFinished(20000);
        if (exitCode)
            *exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
        return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
    }

    QString xdotool(const QStringList &arguments) const { return run(QStringLiteral("xdotool"), arguments); }

    // The first visible window whose name matches the pattern, waiting up to timeoutMs.
    std::optional<QString> waitForWindow(const QString &namePattern, int timeoutMs = 15000) const
    {
        QElapsedTimer clock;
        clock.start();
        do {
            const QString ids = xdotool({QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                         QStringLiteral("--name"), namePattern});
            if (!ids.isEmpty())
                return ids.split(u'\n').constFirst();
            QThread::msleep(100);
        } while (clock.elapsed() < timeoutMs);
        return std::nullopt;
    }

    bool windowExists(const QString &namePattern) const
    {
        return !xdotool({QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"),
                         namePattern})
                    .isEmpty();
    }

    // Geometry of a window on the screen: position and size, from xdotool.
    QRect geometry(const QString &window) const
    {
        const QString out = xdotool({QStringLiteral("getwindowgeometry"), QStringLiteral("--shell"), window});
        QMap<QString, int> v;
        for (const QString &line : out.split(u'\n')) {
            const auto parts = line.split(u'=');
            if (parts.size() == 2)
                v[parts[0]] = parts[1].toInt();
        }
        return QRect(v.value(QStringLiteral("X")), v.value(QStringLiteral("Y")), v.value(QStringLiteral("WIDTH")),
                     v.value(QStringLiteral("HEIGHT")));
    }

    QImage screenshot(const QString &fileName) const
    {
        run(QStringLiteral("import"), {QStringLiteral("-window"), QStringLiteral("root"), fileName});
        return QImage(fileName);
    }

private:
    QProcess m_server;
    QString m_display;
};

// Skips the test when a tool is missing; under CI (CI=true) that is a failure, so that a
// machine without them cannot pass by skipping.
#define REQUIRE_X_TOOLS()                                                                   \
    do {                                                                                    \
        const QString missing = XSession::missingTools();                                   \
        if (!missing.isEmpty()) {                                                           \
            if (qEnvironmentVariable("CI") == u"true")                                      \
                FAIL() << "end-to-end tests need " << missing.toStdString();               \
            GTEST_SKIP() << "end-to-end tests need " << missing.toStdString()              \
                         << " (scripts/install-deps.sh installs them)";                     \
        }                                                                                   \
    } while (0)
