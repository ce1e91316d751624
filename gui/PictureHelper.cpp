#include "gui/PictureHelper.h"

#include "gui/Application.h"
#include "gui/ErrorRelay.h"
#include "picture/helper/Sandbox.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QProcess>
#include <QTimer>

#include <csignal>

#include <linux/close_range.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace gui {

namespace {

using picture::helper::Answer;
using picture::helper::Request;

PictureHelper::TestOptions s_testOptions;

// What the helper's environment keeps of the program's: what finds fonts and their
// cache, and what a sanitizer build needs to report. Nothing that reaches the session
// (HOME, XDG_RUNTIME_DIR, DISPLAY, XAUTHORITY, D-Bus addresses) goes; the folders
// fontconfig would find through HOME are given as the XDG folders they stand for.
QProcessEnvironment helperEnvironment()
{
    const QProcessEnvironment ours = QProcessEnvironment::systemEnvironment();
    QProcessEnvironment env;
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    for (const QString &name : ours.keys()) {
        if (name.startsWith(QLatin1StringView("FONTCONFIG_")) || name == QLatin1StringView("XDG_DATA_DIRS")
            || name == QLatin1StringView("XDG_CONFIG_DIRS") || name == QLatin1StringView("XDG_DATA_HOME")
            || name == QLatin1StringView("XDG_CONFIG_HOME") || name == QLatin1StringView("XDG_CACHE_HOME")
            || name == QLatin1StringView("QT_QPA_FONTDIR") || name.endsWith(QLatin1StringView("SAN_OPTIONS")))
            env.insert(name, ours.value(name));
    }
    if (const QString home = ours.value(QStringLiteral("HOME")); !home.isEmpty()) {
        for (const auto &[name, below] : {std::pair{"XDG_DATA_HOME", "/.local/share"}, std::pair{"XDG_CONFIG_HOME", "/.config"},
                                          std::pair{"XDG_CACHE_HOME", "/.cache"}}) {
            if (!env.contains(QLatin1StringView(name)))
                env.insert(QLatin1StringView(name), home + QLatin1StringView(below));
        }
    }
    return env;
}

// The helper's standard error, a line at a time, on the program's.
ErrorRelay s_helperErrors("dialogy-picture");

} // namespace

struct PictureHelper::Pending {
    Request request;
    Done done;
    QTimer deadline;
    QByteArray answer;
    std::optional<qint64> answerLength;
    bool killedAtDeadline = false;
};

PictureHelper &PictureHelper::instance()
{
    static PictureHelper helper;
    return helper;
}

void PictureHelper::setOptionsForTesting(const TestOptions &options)
{
    s_testOptions = options;
    // A helper started with other options would keep them.
    PictureHelper &helper = instance();
    helper.abandon();
    if (helper.m_process && helper.m_process->state() != QProcess::NotRunning) {
        helper.m_process->kill();
        helper.m_process->waitForFinished(1000);
    }
}

QString PictureHelper::executable()
{
    const QString beside = Application::executableFolder() + QStringLiteral("dialogy-picture");
    if (QFileInfo(beside).isExecutable())
        return beside;
    const QString inTree =
        QFileInfo(Application::executableFolder() + QStringLiteral(DIALOGY_HELPER_FROM_PROGRAM)).absoluteFilePath();
    if (QFileInfo(inTree).isExecutable())
        return inTree;
    const QString installed = QStringLiteral(DIALOGY_HELPER_INSTALLED);
    if (QFileInfo(installed).isExecutable())
        return installed;
#ifdef DIALOGY_HELPER_BUILT
    // Tests run from their own folders of the build.
    return QStringLiteral(DIALOGY_HELPER_BUILT);
#else
    return installed;
#endif
}

int PictureHelper::deadlineMsFor(qint64 fileBytes)
{
    return DeadlineMs + int(fileBytes / picture::helper::BytesPerExtraSecond) * 1000;
}

bool PictureHelper::busy() const
{
    return m_pending != nullptr;
}

qint64 PictureHelper::processId() const
{
    return m_process && m_process->state() != QProcess::NotRunning ? m_process->processId() : 0;
}

void PictureHelper::prepare()
{
    if (!m_process || m_process->state() == QProcess::NotRunning)
        start();
}

bool PictureHelper::start()
{
    if (!m_process) {
        m_process = new QProcess(QCoreApplication::instance());
        // The helper's warnings and a sanitizer's reports go where the program's go,
        // through a pipe: never the terminal itself.
        m_process->setProcessChannelMode(QProcess::SeparateChannels);
        m_process->setProcessEnvironment(helperEnvironment());
        m_process->setChildProcessModifier([] {
            // The helper ends with the program, has no terminal, and inherits no
            // descriptor of ours but its pipes (it closes the rest itself too, once it
            // runs).
            ::prctl(PR_SET_PDEATHSIG, SIGKILL);
            ::setsid();
            ::syscall(SYS_close_range, 3U, ~0U, CLOSE_RANGE_CLOEXEC);
        });
        QObject::connect(m_process, &QProcess::readyReadStandardError,
                         [this] { s_helperErrors.take(m_process->readAllStandardError()); });
        QObject::connect(m_process, &QProcess::finished, [this] {
            s_helperErrors.take(m_process->readAllStandardError());
            s_helperErrors.finish();
        });
        QObject::connect(m_process, &QProcess::readyReadStandardOutput, [this] { received(); });
        QObject::connect(m_process, &QProcess::finished, [this] { ended(); });
        QObject::connect(m_process, &QProcess::errorOccurred, [this](QProcess::ProcessError error) {
            if (error == QProcess::FailedToStart)
                ended();
        });
        // Ended with the program: its input closes, and it goes.
        qAddPostRoutine([] {
            PictureHelper &helper = instance();
            if (helper.m_process && helper.m_process->state() != QProcess::NotRunning) {
                helper.m_process->kill();
                helper.m_process->waitForFinished(1000);
            }
            helper.m_process = nullptr; // deleted with the application
        });
    }
    if (m_process->state() != QProcess::NotRunning)
        return true;
    QStringList arguments;
    if (s_testOptions.addressSpace > 0)
        arguments << QStringLiteral("--address-space=%1").arg(s_testOptions.addressSpace);
    if (s_testOptions.misbehave == TestOptions::Misbehave::Stall)
        arguments << QStringLiteral("--stall-for-testing");
    if (s_testOptions.misbehave == TestOptions::Misbehave::Spin)
        arguments << QStringLiteral("--spin-for-testing");
    s_helperErrors.restart();
    m_process->start(executable(), arguments, QIODevice::ReadWrite | QIODevice::Unbuffered);
    return m_process->state() != QProcess::NotRunning;
}

void PictureHelper::ask(Request request, Done done)
{
    abandon();
    auto pending = std::make_shared<Pending>();
    pending->request = std::move(request);
    pending->done = std::move(done);
    m_pending = pending;
    if (!start() && m_pending == pending) {
        // Refused from the event loop, as an answer would come.
        QTimer::singleShot(0, [this, pending] {
            if (m_pending == pending)
                refuse(picture::invalidPicture(pending->request.kind, std::nullopt));
        });
        return;
    }
    pending->deadline.setSingleShot(true);
    QObject::connect(&pending->deadline, &QTimer::timeout, [this, p = pending.get()] {
        if (m_pending.get() != p)
            return;
        p->killedAtDeadline = true;
        refuse(picture::tooMuchWork());
    });
    pending->deadline.start(s_testOptions.deadlineMs > 0 ? s_testOptions.deadlineMs
                                                         : deadlineMsFor(pending->request.bytes.size()));
    ++m_sent;
    // The file's bytes are handed over as they are, without a copy.
    m_process->write(picture::helper::requestHead(pending->request));
    m_process->write(pending->request.bytes);
}

void PictureHelper::abandon()
{
    if (!m_pending)
        return;
    finish(std::nullopt, false);
}

void PictureHelper::received()
{
    if (!m_pending) {
        m_process->readAllStandardOutput(); // of a request abandoned
        return;
    }
    Pending &p = *m_pending;
    p.answer.append(m_process->readAllStandardOutput());
    if (!p.answerLength && p.answer.size() >= picture::helper::FrameHeadSize) {
        p.answerLength = picture::helper::frameBodyLength(
            QByteArrayView(p.answer).first(picture::helper::FrameHeadSize), picture::helper::AnswerMagic,
            picture::helper::maxAnswerBody(p.request));
        if (!p.answerLength) {
            refuse(picture::invalidPicture(p.request.kind, std::nullopt));
            return;
        }
        p.answer.reserve(picture::helper::FrameHeadSize + *p.answerLength);
    }
    if (!p.answerLength || p.answer.size() < picture::helper::FrameHeadSize + *p.answerLength)
        return;
    if (p.answer.size() > picture::helper::FrameHeadSize + *p.answerLength) {
        refuse(picture::invalidPicture(p.request.kind, std::nullopt)); // more than one answer
        return;
    }
    auto answer = picture::helper::decodeAnswer(QByteArrayView(p.answer).sliced(picture::helper::FrameHeadSize),
                                                p.request);
    if (!answer) {
        refuse(picture::invalidPicture(p.request.kind, std::nullopt));
        return;
    }
    finish(std::move(*answer), true);
}

void PictureHelper::ended()
{
    if (!m_pending)
        return;
    // A helper ended by its processor time limit took too long; one that crashed, was
    // killed by anything but us, or gave up for want of memory refuses the file as the
    // kind's decoder would.
    const bool overCpu = m_process->exitStatus() == QProcess::CrashExit && m_process->exitCode() == SIGXCPU;
    if (overCpu || m_pending->killedAtDeadline)
        refuse(picture::tooMuchWork());
    else
        refuse(picture::invalidPicture(m_pending->request.kind, std::nullopt));
}

void PictureHelper::refuse(const picture::Error &error)
{
    finish(Answer(std::unexpect, error), false);
}

void PictureHelper::finish(std::optional<Answer> outcome, bool answered)
{
    const std::shared_ptr<Pending> pending = std::move(m_pending);
    m_pending = nullptr;
    pending->deadline.stop();
    // A helper that did not answer in full is of no more use: what it still says would
    // be taken for the next answer.
    if (!answered && m_process && m_process->state() != QProcess::NotRunning) {
        m_process->kill();
        m_process->waitForFinished(1000);
    }
    m_retired = pending;
    if (pending->done)
        pending->done(std::move(outcome));
}

} // namespace gui
