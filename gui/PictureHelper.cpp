#include "gui/PictureHelper.h"

#include "gui/Application.h"
#include "gui/ErrorRelay.h"
#include "fileio/WholeFile.h"
#include "picture/helper/Sandbox.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTimer>

#include <cerrno>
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

// A process's processor time in clock ticks, user and system, as the kernel counts it,
// and whether it is working: running or waiting for a processor, or in an uninterruptible
// wait (a page coming from disk). Nothing once the process is gone.
struct CpuReading {
    qint64 ticks = 0;
    bool working = false;
};

std::optional<CpuReading> readCpu(qint64 pid)
{
    QFile file(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!file.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        return std::nullopt;
    const QByteArray stat = file.read(1024);
    // The name in parentheses may hold anything; the fields after it are fixed: state,
    // then eleven more, then utime and stime.
    const qsizetype close = stat.lastIndexOf(')');
    if (close < 0)
        return std::nullopt;
    const QList<QByteArray> fields = stat.mid(close + 2).split(' ');
    if (fields.size() < 13)
        return std::nullopt;
    bool userOk = false, systemOk = false;
    const qint64 user = fields[11].toLongLong(&userOk);
    const qint64 system = fields[12].toLongLong(&systemOk);
    if (!userOk || !systemOk)
        return std::nullopt;
    const char state = fields[0].isEmpty() ? '?' : fields[0][0];
    return CpuReading{user + system, state == 'R' || state == 'D'};
}

// What the user is told of a helper that could not be started: which one, and why.
QString startFailure(const QProcess &process)
{
    // The system's own text, as for files; Qt's, in the interface's language, only where
    // the file may be run but the system would not run it.
    const QByteArray program = QFile::encodeName(process.program());
    QString reason;
    if (::access(program.constData(), X_OK) != 0) {
        reason = fileio::systemErrorText(errno);
    } else {
        reason = process.errorString();
        if (const qsizetype colon = reason.lastIndexOf(QLatin1StringView(": ")); colon >= 0)
            reason = reason.sliced(colon + 2);
    }
    return QStringLiteral("Cannot start the drawing helper \"%1\": %2").arg(process.program(), reason);
}

int stallMs()
{
    return s_testOptions.stallMs > 0 ? s_testOptions.stallMs : PictureHelper::StallMs;
}

int idleMs()
{
    return s_testOptions.idleMs > 0 ? s_testOptions.idleMs : picture::helper::IdleSecondsPerHelper * 1000;
}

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
    QTimer watch;
    QElapsedTimer sent;
    QElapsedTimer sinceWork; // since the helper was last seen working
    qint64 ticksAtStart = 0;
    qint64 ticksSeen = 0;
    qint64 ticksAllowed = 0;
    QByteArray answer;
    std::optional<qint64> answerLength;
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
    if (std::optional<Waiting> waiting = std::exchange(helper.m_next, std::nullopt); waiting && waiting->done)
        waiting->done(std::nullopt);
    helper.abandon();
    helper.retire();
}

QString PictureHelper::executable()
{
    if (!s_testOptions.executable.isEmpty())
        return s_testOptions.executable;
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

double PictureHelper::cpuSecondsFor(qint64 fileBytes)
{
    return picture::helper::CpuSecondsPerRequest + double(fileBytes) / double(picture::helper::BytesPerExtraSecond);
}

bool PictureHelper::busy() const
{
    return m_pending != nullptr;
}

qint64 PictureHelper::answerBytesHeld() const
{
    qint64 held = 0;
    for (const auto &p : {m_pending, m_retired}) {
        if (p)
            held += p->answer.capacity();
    }
    return held;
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
            helper.retire();
            helper.m_process = nullptr; // deleted with the application
            helper.m_idle = nullptr;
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
    if (s_testOptions.misbehave == TestOptions::Misbehave::Flood)
        arguments << QStringLiteral("--flood-for-testing");
    if (s_testOptions.misbehave == TestOptions::Misbehave::CutShort)
        arguments << QStringLiteral("--cut-short-for-testing");
    m_servedByThisHelper = 0;
    m_startFailure.clear();
    const QString program = executable();
    s_helperErrors.restart();
    m_process->start(program, arguments, QIODevice::ReadWrite | QIODevice::Unbuffered);
    if (m_process->state() == QProcess::NotRunning) {
        m_startFailure = startFailure(*m_process);
        return false;
    }
    if (!m_idle) {
        m_idle = new QTimer(QCoreApplication::instance());
        m_idle->setSingleShot(true);
        QObject::connect(m_idle, &QTimer::timeout, [this] {
            if (!m_pending)
                retire();
        });
    }
    m_idle->start(idleMs());
    return true;
}

void PictureHelper::retire()
{
    if (m_idle)
        m_idle->stop();
    if (m_process && m_process->state() != QProcess::NotRunning) {
        m_process->kill();
        m_process->waitForFinished(1000);
    }
}

void PictureHelper::ask(Request request, Done done)
{
    abandon();
    auto pending = std::make_shared<Pending>();
    pending->request = std::move(request);
    pending->done = std::move(done);
    m_pending = pending;
    const bool started = start();
    if (m_pending != pending)
        return; // refused already, as the start failed
    if (!started) {
        // Refused from the event loop, as an answer would come.
        QTimer::singleShot(0, [this, pending, why = m_startFailure] {
            if (m_pending == pending)
                refuse(picture::Error{picture::ErrorKind::CannotStartHelper, why});
        });
        return;
    }
    m_idle->stop();
    const auto cpu = readCpu(m_process->processId());
    pending->ticksAtStart = pending->ticksSeen = cpu ? cpu->ticks : 0;
    pending->ticksAllowed = qint64(cpuSecondsFor(pending->request.bytes.size()) * double(::sysconf(_SC_CLK_TCK)));
    pending->sent.start();
    pending->sinceWork.start();
    QObject::connect(&pending->watch, &QTimer::timeout, [this, p = pending.get()] {
        if (m_pending.get() == p)
            watch();
    });
    pending->watch.start(WatchEveryMs);
    ++m_sent;
    ++m_servedByThisHelper;
    // The file's bytes are handed over as they are, without a copy.
    m_process->write(picture::helper::requestHead(pending->request));
    m_process->write(pending->request.bytes);
}

void PictureHelper::askWhenFree(MakeRequest make, Done done)
{
    std::optional<Waiting> replaced = std::exchange(m_next, Waiting{std::move(make), std::move(done)});
    if (replaced && replaced->done)
        replaced->done(std::nullopt);
    sendWaiting();
}

void PictureHelper::sendWaiting()
{
    if (!m_next || m_pending)
        return;
    Waiting next = std::move(*m_next);
    m_next.reset();
    std::optional<Request> request = next.make();
    if (!request) {
        if (next.done)
            next.done(std::nullopt);
        return;
    }
    ask(std::move(*request), std::move(next.done));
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
    // The head first, and no more than it announces after it: room is made for what the
    // request allows, at most, and never more.
    const auto readInto = [this, &p](qint64 most) {
        const qsizetype at = p.answer.size();
        p.answer.resize(at + qsizetype(most));
        const qint64 got = m_process->read(p.answer.data() + at, most);
        p.answer.resize(at + qsizetype(std::max<qint64>(got, 0)));
    };
    if (!p.answerLength) {
        p.answer.reserve(picture::helper::FrameHeadSize);
        readInto(picture::helper::FrameHeadSize - p.answer.size());
        if (p.answer.size() < picture::helper::FrameHeadSize)
            return;
        p.answerLength = picture::helper::frameBodyLength(QByteArrayView(p.answer), picture::helper::AnswerMagic,
                                                          picture::helper::maxAnswerBody(p.request));
        if (!p.answerLength) {
            refuse(picture::invalidPicture(p.request.kind, std::nullopt));
            return;
        }
        p.answer.reserve(picture::helper::FrameHeadSize + *p.answerLength);
    }
    readInto(picture::helper::FrameHeadSize + *p.answerLength - p.answer.size());
    if (p.answer.size() < picture::helper::FrameHeadSize + *p.answerLength)
        return;
    if (m_process->bytesAvailable() > 0) {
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

void PictureHelper::watch()
{
    Pending &p = *m_pending;
    const auto cpu = readCpu(m_process->processId());
    if (!cpu)
        return; // ended: its end refuses the request
    if (cpu->ticks - p.ticksAtStart > p.ticksAllowed || p.sent.elapsed() >= CeilingMs) {
        refuse(picture::tooMuchWork());
        return;
    }
    // Kept waiting for a processor on a busy machine, or for the rest of its request, it
    // still works.
    if (cpu->ticks != p.ticksSeen || cpu->working || m_process->bytesToWrite() > 0) {
        p.ticksSeen = cpu->ticks;
        p.sinceWork.start();
    } else if (p.sinceWork.elapsed() >= stallMs()) {
        refuse(picture::tooMuchWork());
    }
}

void PictureHelper::ended()
{
    if (!m_pending)
        return;
    // A helper ended by its own processor time limit took too long; one that crashed,
    // was killed by anything but us, or gave up for want of memory refuses the file as
    // the kind's decoder would.
    const bool overCpu = m_process->exitStatus() == QProcess::CrashExit && m_process->exitCode() == SIGXCPU;
    if (m_process->error() == QProcess::FailedToStart && m_process->state() == QProcess::NotRunning)
        refuse(picture::Error{picture::ErrorKind::CannotStartHelper, startFailure(*m_process)});
    else if (overCpu)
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
    pending->watch.stop();
    pending->answer = QByteArray();
    // A helper that did not answer in full is of no more use: what it still says would
    // be taken for the next answer. One that has served its requests goes too.
    const int most = s_testOptions.requestsPerHelper > 0 ? s_testOptions.requestsPerHelper
                                                         : picture::helper::RequestsPerHelper;
    if (!answered || m_servedByThisHelper >= most) {
        retire();
        if (m_process)
            (void)m_process->readAllStandardOutput(); // what the killed helper left unread
    } else if (m_idle) {
        m_idle->start(idleMs());
    }
    m_retired = pending;
    if (pending->done)
        pending->done(std::move(outcome));
    if (m_next && !m_pending) {
        // Sent from the event loop: this may be the helper's own end, or its watch.
        QTimer::singleShot(0, [this] { sendWaiting(); });
    }
}

} // namespace gui
