#pragma once

#include "ScreenReader.h"

#include <QRegularExpression>

// Orca, the screen reader itself, on the buses of a ScreenReader: speech-dispatcher with
// an output module that writes every utterance to a file and speaks it with espeak-ng
// into a WAV file (libao's null driver stands in for a sound card), and Orca with its
// debug log, read as keys are pressed. What Orca spoke and brailled is what that log
// says: its SPEECH OUTPUT and BRAILLE LINE lines.
class Orca {
public:
    static inline const QString Launcher = QStringLiteral(DIALOGY_ORCA_LAUNCHER);

    struct Output {
        QStringList speech;
        QStringList braille;
    };

    static QString missingTools()
    {
        QStringList missing;
        for (const char *tool : {"orca", "speech-dispatcher", "espeak-ng", "setxkbmap"}) {
            if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
                missing << QString::fromLatin1(tool);
        }
        if (!QFileInfo(QStringLiteral("/usr/lib/speech-dispatcher-modules/sd_generic")).isExecutable())
            missing << QStringLiteral("speech-dispatcher's generic module");
        QProcess python;
        python.start(ScreenReader::Python, {QStringLiteral("-c"), QStringLiteral("import orca.debug, speechd")});
        if (!python.waitForFinished(20000) || python.exitStatus() != QProcess::NormalExit || python.exitCode() != 0)
            missing << QStringLiteral("Orca's and speech-dispatcher's python modules for /usr/bin/python3");
        return missing.join(QStringLiteral(", "));
    }

    ~Orca() { stop(); }

    // Starts speech-dispatcher and Orca on the buses of base (an environment with the
    // session bus and the display), keeping their files in folder; empty on success, else
    // what failed. Orca speaks English (its own words) and echoes typed characters, not keys.
    QString start(QProcessEnvironment base, const QString &folder)
    {
        m_folder = folder;
        const QDir dir(folder);
        for (const char *sub : {"config/speech-dispatcher/modules", "data", "home", "run", "orca"})
            dir.mkpath(QString::fromLatin1(sub));
        QFile::setPermissions(dir.filePath(QStringLiteral("run")),
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        base.insert(QStringLiteral("HOME"), dir.filePath(QStringLiteral("home")));
        base.insert(QStringLiteral("XDG_CONFIG_HOME"), dir.filePath(QStringLiteral("config")));
        base.insert(QStringLiteral("XDG_DATA_HOME"), dir.filePath(QStringLiteral("data")));
        base.insert(QStringLiteral("XDG_RUNTIME_DIR"), dir.filePath(QStringLiteral("run")));
        base.insert(QStringLiteral("LANG"), QStringLiteral("C.UTF-8"));
        base.remove(QStringLiteral("LANGUAGE"));
        base.remove(QStringLiteral("LC_ALL"));
        m_environment = base;

        write(QStringLiteral("home/.libao"), "default_driver=null\n");
        const QString speechd = dir.filePath(QStringLiteral("config/speech-dispatcher"));
        write(QStringLiteral("config/speech-dispatcher/speechd.conf"),
              QStringLiteral("LogDir \"%1\"\n"
                             "AudioOutputMethod \"libao\"\n"
                             "AddModule \"logger\" \"sd_generic\" \"logger.conf\"\n"
                             "DefaultModule logger\n")
                  .arg(folder)
                  .toUtf8());
        // Whatever language Orca asks for, the text is spoken with the Czech voice.
        write(QStringLiteral("config/speech-dispatcher/modules/logger.conf"),
              QStringLiteral("GenericExecuteSynth \"printf '%s\\\\n' \\'$DATA\\' >> %1/spoken.txt; "
                             "espeak-ng -v cs -w %1/speech.wav \\'$DATA\\'\"\n"
                             "AddVoice \"en\" \"MALE1\" \"cs\"\n"
                             "AddVoice \"cs\" \"MALE1\" \"cs\"\n"
                             "GenericLanguage \"en\" \"en\" \"utf-8\"\n"
                             "GenericLanguage \"cs\" \"cs\" \"utf-8\"\n")
                  .arg(folder)
                  .toUtf8());
        write(QStringLiteral("orca/user-settings.conf"),
              R"({"general": {"enableKeyEcho": false, "enableEchoByCharacter": true,
                  "profile": ["Default", "default"], "activeProfile": ["Default", "default"],
                  "startingProfile": ["Default", "default"]},
                  "profiles": {"default": {"profile": ["Default", "default"], "pronunciations": {}, "keybindings": {}}},
                  "pronunciations": {}, "keybindings": {}})");

        m_speechd.setProcessEnvironment(m_environment);
        m_speechd.setStandardOutputFile(dir.filePath(QStringLiteral("speech-dispatcher.out")));
        m_speechd.setStandardErrorFile(dir.filePath(QStringLiteral("speech-dispatcher.out")));
        m_speechd.start(QStringLiteral("speech-dispatcher"),
                        {QStringLiteral("--run-single"), QStringLiteral("--timeout"), QStringLiteral("0"),
                         QStringLiteral("--config-dir"), speechd});
        if (!m_speechd.waitForStarted(5000))
            return QStringLiteral("speech-dispatcher did not start");
        const QString socket = dir.filePath(QStringLiteral("run/speech-dispatcher/speechd.sock"));
        if (!waitUntil([&] { return QFileInfo::exists(socket) || m_speechd.state() == QProcess::NotRunning; }, 15000)
            || m_speechd.state() == QProcess::NotRunning)
            return QStringLiteral("speech-dispatcher never opened its socket: ") + tail(QStringLiteral("speech-dispatcher.out"));

        m_orca.setProcessEnvironment(m_environment);
        m_orca.setStandardOutputFile(dir.filePath(QStringLiteral("orca.out")));
        m_orca.setStandardErrorFile(dir.filePath(QStringLiteral("orca.out")));
        m_orca.start(ScreenReader::Python, {Launcher, logFile(), dir.filePath(QStringLiteral("orca"))});
        if (!m_orca.waitForStarted(5000))
            return QStringLiteral("Orca did not start");
        // Ready once its greeting has gone through the speech server into words and sound.
        if (!waitUntil([&] { return QFileInfo(dir.filePath(QStringLiteral("spoken.txt"))).size() > 0; }, 30000))
            return QStringLiteral("Orca never spoke; its log ends: ") + tail(QStringLiteral("orca.log"));
        if (!waitUntil([&] { return QFileInfo(dir.filePath(QStringLiteral("speech.wav"))).size() > 1000; }, 30000))
            return QStringLiteral("espeak-ng made no sound of Orca's words: ") + tail(QStringLiteral("speech-dispatcher.out"));
        settle();
        return {};
    }

    void stop()
    {
        // Orca shuts down on SIGTERM and leaves the accessibility bus in order.
        for (QProcess *p : {&m_orca, &m_speechd}) {
            if (p->state() == QProcess::NotRunning)
                continue;
            p->terminate();
            if (!p->waitForFinished(5000)) {
                p->kill();
                p->waitForFinished(3000);
            }
        }
    }

    QProcessEnvironment environment() const { return m_environment; }

    // Runs xdotool with these arguments and returns what Orca spoke and brailled until it
    // fell quiet again.
    Output press(const XSession &x, const QStringList &arguments)
    {
        m_read = QFileInfo(logFile()).size();
        x.xdotool(arguments);
        return settle();
    }

    // Waits until Orca has written nothing for a while (it works through its events in its
    // own time) and returns what it spoke and brailled since the last look.
    Output settle()
    {
        qint64 size = -1;
        QElapsedTimer clock;
        clock.start();
        QThread::msleep(300);
        while (clock.elapsed() < 15000) {
            const qint64 now = QFileInfo(logFile()).size();
            if (now == size)
                break;
            size = now;
            QThread::msleep(800);
        }
        Output out;
        QFile f(logFile());
        if (!f.open(QIODevice::ReadOnly) || !f.seek(m_read))
            return out;
        static const QRegularExpression speech(QStringLiteral(R"( - SPEECH OUTPUT: '(.*)' ?\{)"));
        static const QRegularExpression braille(QStringLiteral(R"( - BRAILLE LINE:  '(.*)'$)"));
        while (!f.atEnd()) {
            const QString line = QString::fromUtf8(f.readLine()).chopped(1);
            if (const auto m = speech.match(line); m.hasMatch())
                out.speech << m.captured(1);
            else if (const auto b = braille.match(line); b.hasMatch())
                out.braille << b.captured(1);
        }
        m_read = f.pos();
        return out;
    }

    // The last lines of one of its files, for a failure message.
    QString tail(const QString &name, int lines = 40) const
    {
        QFile f(QDir(m_folder).filePath(name));
        if (!f.open(QIODevice::ReadOnly))
            return QStringLiteral("(no ") + name + u')';
        const QStringList all = QString::fromUtf8(f.readAll()).split(u'\n');
        return all.mid(std::max<qsizetype>(0, all.size() - lines)).join(u'\n');
    }

private:
    QString logFile() const { return QDir(m_folder).filePath(QStringLiteral("orca.log")); }

    void write(const QString &name, const QByteArray &bytes) const
    {
        QFile f(QDir(m_folder).filePath(name));
        if (f.open(QIODevice::WriteOnly))
            f.write(bytes);
    }

    static bool waitUntil(const std::function<bool()> &done, int timeoutMs)
    {
        QElapsedTimer clock;
        clock.start();
        while (!done()) {
            if (clock.elapsed() > timeoutMs)
                return false;
            QThread::msleep(100);
        }
        return true;
    }

    QString m_folder;
    QProcessEnvironment m_environment;
    QProcess m_speechd;
    QProcess m_orca;
    qint64 m_read = 0;
};

// Skips the test when Orca or its speech server is missing; under CI (CI=true) that is a
// failure, so that a machine without them cannot pass by skipping.
#define REQUIRE_ORCA()                                                                      \
    do {                                                                                    \
        const QString missing = Orca::missingTools();                                       \
        if (!missing.isEmpty()) {                                                           \
            if (qEnvironmentVariable("CI") == u"true")                                      \
                FAIL() << "the Orca test needs " << missing.toStdString();                  \
            GTEST_SKIP() << "the Orca test needs " << missing.toStdString()                \
                         << " (scripts/install-deps.sh installs them)";                     \
        }                                                                                   \
    } while (0)
