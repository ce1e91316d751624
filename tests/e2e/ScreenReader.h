#pragma once

#include "E2eFixture.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <functional>

// What a screen reader meets: a session bus of the test's own (dbus-run-session) with the
// accessibility bus launched on it, the program told to speak on it, and Debian's python3
// reading the program through pyatspi (tests/e2e/atspi_probe.py, answers in JSON).
class ScreenReader {
public:
    static inline const QString Python = QStringLiteral("/usr/bin/python3");

    // The bus launcher is not on the PATH: it lies in at-spi2-core's libexec folder.
    static QString launcher()
    {
        QProcess dpkg;
        dpkg.start(QStringLiteral("dpkg"), {QStringLiteral("-L"), QStringLiteral("at-spi2-core")});
        dpkg.waitForFinished(10000);
        for (const QString &line : QString::fromUtf8(dpkg.readAllStandardOutput()).split(u'\n')) {
            if (line.endsWith(QStringLiteral("/at-spi-bus-launcher")) && QFileInfo(line).isExecutable())
                return line;
        }
        for (const char *path : {"/usr/libexec/at-spi-bus-launcher", "/usr/lib/at-spi2-core/at-spi-bus-launcher"}) {
            if (QFileInfo(QString::fromLatin1(path)).isExecutable())
                return QString::fromLatin1(path);
        }
        return {};
    }

    static QString missingTools()
    {
        QStringList missing;
        for (const char *tool : {"dbus-run-session", "dbus-send"}) {
            if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
                missing << QString::fromLatin1(tool);
        }
        if (launcher().isEmpty())
            missing << QStringLiteral("at-spi-bus-launcher");
        QProcess python;
        python.start(Python, {QStringLiteral("-c"), QStringLiteral("import pyatspi")});
        if (!python.waitForFinished(20000) || python.exitStatus() != QProcess::NormalExit || python.exitCode() != 0)
            missing << QStringLiteral("pyatspi for /usr/bin/python3");
        return missing.join(QStringLiteral(", "));
    }

    ~ScreenReader() { stop(); }

    // Starts the session bus and the accessibility bus on it; empty on success, else what failed.
    QString start(const QProcessEnvironment &base)
    {
        m_session.setProcessEnvironment(base);
        m_session.setStandardErrorFile(QProcess::nullDevice());
        // The session lasts while the shell's cat reads: closing its input ends it.
        m_session.start(QStringLiteral("dbus-run-session"),
                        {QStringLiteral("--"), QStringLiteral("/bin/sh"), QStringLiteral("-c"),
                         QStringLiteral("echo \"$DBUS_SESSION_BUS_ADDRESS\"; exec cat >/dev/null")});
        if (!m_session.waitForStarted(5000))
            return QStringLiteral("dbus-run-session did not start");
        QElapsedTimer clock;
        clock.start();
        QByteArray out;
        while (!out.contains('\n') && clock.elapsed() < 10000) {
            m_session.waitForReadyRead(200);
            out += m_session.readAllStandardOutput();
        }
        m_address = QString::fromUtf8(out).trimmed();
        if (m_address.isEmpty())
            return QStringLiteral("the session bus gave no address");

        m_environment = base;
        m_environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), m_address);
        m_launcher.setProcessEnvironment(m_environment);
        m_launcher.setStandardOutputFile(QProcess::nullDevice());
        m_launcher.setStandardErrorFile(QProcess::nullDevice());
        m_launcher.start(launcher(), {QStringLiteral("--launch-immediately")});
        if (!m_launcher.waitForStarted(5000))
            return QStringLiteral("at-spi-bus-launcher did not start");
        // Ready once it owns its name on the session bus. Asked without starting it: the
        // session bus would otherwise start a second launcher of its own.
        do {
            QProcess ask;
            ask.setProcessEnvironment(m_environment);
            ask.start(QStringLiteral("dbus-send"),
                      {QStringLiteral("--session"), QStringLiteral("--print-reply"),
                       QStringLiteral("--dest=org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
                       QStringLiteral("org.freedesktop.DBus.NameHasOwner"), QStringLiteral("string:org.a11y.Bus")});
            ask.waitForFinished(5000);
            if (ask.readAllStandardOutput().contains("boolean true"))
                return {};
            QThread::msleep(100);
        } while (clock.elapsed() < 15000);
        return QStringLiteral("the accessibility bus never answered");
    }

    void stop()
    {
        if (m_launcher.state() != QProcess::NotRunning) {
            m_launcher.terminate();
            if (!m_launcher.waitForFinished(3000)) {
                m_launcher.kill();
                m_launcher.waitForFinished(3000);
            }
        }
        if (m_session.state() != QProcess::NotRunning) {
            m_session.closeWriteChannel();
            if (!m_session.waitForFinished(5000)) {
                m_session.kill();
                m_session.waitForFinished(3000);
            }
        }
    }

    // What the program needs in its environment to speak on this bus.
    QList<std::pair<QString, QString>> programEnvironment() const
    {
        return {{QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), m_address},
                {QStringLiteral("QT_LINUX_ACCESSIBILITY_ALWAYS_ON"), QStringLiteral("1")}};
    }

    // One answer of the probe script: its JSON, or {"error": ...}.
    QJsonObject probe(const QStringList &arguments) const
    {
        QProcess p;
        p.setProcessEnvironment(m_environment);
        p.start(Python, QStringList{script()} + arguments);
        if (!p.waitForFinished(60000)) {
            p.kill();
            p.waitForFinished(3000);
            return {{QStringLiteral("error"), QStringLiteral("the probe did not finish")}};
        }
        return parse(p.readAllStandardOutput().trimmed(), p.readAllStandardError());
    }

    // The text events the program sends while it runs: started, then drained by waitFor.
    class Listener {
    public:
        Listener(const ScreenReader &reader, qint64 pid)
        {
            m_process.setProcessEnvironment(reader.m_environment);
            m_process.start(Python, {script(), QStringLiteral("events"), QString::number(pid)});
        }
        ~Listener()
        {
            m_process.closeWriteChannel();
            if (!m_process.waitForFinished(5000)) {
                m_process.kill();
                m_process.waitForFinished(3000);
            }
        }

        bool waitUntilReady() { return waitFor([](const QJsonObject &e) { return e.contains(QStringLiteral("ready")); }); }

        // Reads events until one matches, up to timeoutMs; every event read is kept.
        bool waitFor(const std::function<bool(const QJsonObject &)> &match, int timeoutMs = 10000)
        {
            QElapsedTimer clock;
            clock.start();
            for (;;) {
                while (m_process.canReadLine()) {
                    const QJsonObject event = parse(m_process.readLine().trimmed(), {});
                    m_events.append(event);
                    if (match(event))
                        return true;
                }
                if (clock.elapsed() > timeoutMs || m_process.state() == QProcess::NotRunning)
                    return false;
                m_process.waitForReadyRead(100);
            }
        }

        // Every event that comes until none has come for quietMs; each is kept as well.
        QList<QJsonObject> drain(int quietMs = 800, int timeoutMs = 10000)
        {
            QList<QJsonObject> out;
            QElapsedTimer clock;
            clock.start();
            for (;;) {
                while (m_process.canReadLine()) {
                    const QJsonObject event = parse(m_process.readLine().trimmed(), {});
                    m_events.append(event);
                    out.append(event);
                }
                if (clock.elapsed() > timeoutMs || m_process.state() == QProcess::NotRunning
                    || !m_process.waitForReadyRead(quietMs))
                    return out;
            }
        }

        QList<QJsonObject> events() const { return m_events; }

        // Every event read so far, one a line, for a failure message.
        std::string log()
        {
            std::string out;
            for (const QJsonObject &e : m_events)
                out += QJsonDocument(e).toJson(QJsonDocument::Compact).toStdString() + '\n';
            return out + QString::fromUtf8(m_process.readAllStandardError()).toStdString();
        }

    private:
        QProcess m_process;
        QList<QJsonObject> m_events;
    };

private:
    static QString script() { return QStringLiteral(DIALOGY_ATSPI_PROBE); }

    static QJsonObject parse(const QByteArray &line, const QByteArray &errors)
    {
        QJsonParseError error;
        const QJsonDocument doc = QJsonDocument::fromJson(line, &error);
        if (error.error != QJsonParseError::NoError || !doc.isObject())
            return {{QStringLiteral("error"),
                     QStringLiteral("not JSON: ") + QString::fromUtf8(line) + u' ' + QString::fromUtf8(errors)}};
        return doc.object();
    }

    QProcess m_session;
    QProcess m_launcher;
    QString m_address;
    QProcessEnvironment m_environment;
};

// Skips the test when the screen reader's stack is missing; under CI (CI=true) that is a
// failure, so that a machine without it cannot pass by skipping.
#define REQUIRE_SCREEN_READER_TOOLS()                                                       \
    do {                                                                                    \
        const QString missing = ScreenReader::missingTools();                               \
        if (!missing.isEmpty()) {                                                           \
            if (qEnvironmentVariable("CI") == u"true")                                      \
                FAIL() << "screen reader tests need " << missing.toStdString();             \
            GTEST_SKIP() << "screen reader tests need " << missing.toStdString()           \
                         << " (scripts/install-deps.sh installs them)";                     \
        }                                                                                   \
    } while (0)
