/*
 * Keeps the program answering events while a command waits, either between pieces of its own work
 * (keepGoing) or for work finished elsewhere (run). Both go through answer(), which brings up the
 * modal window once the wait is long and then processes events. A cancel arrives during that
 * processing and sets the flag that both check afterwards.
 */
#include "gui/Wait.h"

#include "gui/Application.h"

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QEventLoop>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace gui {

namespace {

// A count and not a flag, as waits can nest: active() holds until the last one is destroyed.
int s_active = 0;

// How often work done here lets the window answer: often enough for a smooth banner and
// a desktop's ping, seldom enough to cost nothing against the work.
constexpr qint64 AnswerEveryMs = 15;

int s_showAfterMs = Wait::ShowAfterMs;
qint64 s_answerEveryMs = AnswerEveryMs;

} // namespace

Wait::Wait(QString text) : m_text(std::move(text))
{
    m_clock.start();
    ++s_active;
}

Wait::~Wait()
{
    --s_active;
}

void Wait::setTimingForTesting(int showAfterMs, int answerEveryMs)
{
    s_showAfterMs = showAfterMs >= 0 ? showAfterMs : ShowAfterMs;
    s_answerEveryMs = answerEveryMs >= 0 ? answerEveryMs : AnswerEveryMs;
}

bool Wait::active()
{
    return s_active > 0;
}

void Wait::showWindow()
{
    m_window = std::make_unique<QDialog>(QApplication::activeWindow());
    m_window->setWindowTitle(Application::instance() ? Application::instance()->title()
                                                     : QCoreApplication::applicationName());
    m_window->setWindowModality(Qt::ApplicationModal);
    m_window->setWindowFlags(m_window->windowFlags() & ~Qt::WindowContextHelpButtonHint);
    auto *layout = new QVBoxLayout(m_window.get());
    layout->addWidget(new QLabel(m_text));
    m_progress = new QProgressBar;
    m_progress->setRange(0, 0); // busy until told how far
    m_progress->setTextVisible(false);
    layout->addWidget(m_progress);
    auto *buttons = new QDialogButtonBox;
    QPushButton *cancel = buttons->addButton(QStringLiteral("Zrušit"), QDialogButtonBox::RejectRole);
    cancel->setObjectName(QStringLiteral("cancel"));
    layout->addWidget(buttons);
    QObject::connect(buttons, &QDialogButtonBox::rejected, m_window.get(), &QDialog::reject);
    // Zrušit, Escape and the window's close button all cancel.
    QObject::connect(m_window.get(), &QDialog::rejected, [this] { m_cancelled = true; });
    m_window->setMinimumWidth(320);
    m_window->show();
}

void Wait::answer(bool blocking)
{
    const bool late = m_clock.elapsed() >= s_showAfterMs;
    // Shown before user input is let through: being modal, the window keeps the input held back so
    // far from reaching the other windows.
    if (late && !m_window)
        showWindow();
    QEventLoop::ProcessEventsFlags flags = late ? QEventLoop::AllEvents : QEventLoop::ExcludeUserInputEvents;
    if (blocking)
        flags |= QEventLoop::WaitForMoreEvents;
    QCoreApplication::processEvents(flags);
    // Taken after the events ran, so that keepGoing() measures only the work done since.
    m_lastAnswered = m_clock.elapsed();
}

bool Wait::keepGoing(qint64 done, qint64 total)
{
    if (m_cancelled)
        return false;
    if (m_clock.elapsed() - m_lastAnswered < s_answerEveryMs)
        return true;
    answer(false);
    // Without a total the bar stays busy; with one it runs in thousandths, 1 of 4 giving 250.
    if (m_progress && total > 0) {
        m_progress->setRange(0, 1000);
        m_progress->setValue(int(std::clamp<qint64>(done * 1000 / total, 0, 1000)));
    }
    return !m_cancelled;
}

bool Wait::run()
{
    // Wakes the loop when the window is due.
    QTimer due;
    due.setSingleShot(true);
    due.start(s_showAfterMs);
    // Each round sleeps until an event comes. The flag set by finish() does not itself wake the
    // loop, so finish() belongs in a handler that runs from these events.
    while (!m_finished && !m_cancelled)
        answer(true);
    // When finish() and a cancel come in the same round, the finish wins.
    return m_finished;
}

} // namespace gui
