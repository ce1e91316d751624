#pragma once

#include <QElapsedTimer>
#include <QString>

#include <memory>

class QDialog;
class QProgressBar;

namespace gui {

// A command's wait for work that may take a while (a picture being drawn by the helper,
// a big text read or written a piece at a time): the window goes on answering the
// desktop, repainting and ticking, but takes no other command. For the first half
// second user input waits; after that a small modal window says what is happening and
// offers "Zrušit".
class Wait {
public:
    static constexpr int ShowAfterMs = 500;

    explicit Wait(QString text);
    ~Wait();
    Wait(const Wait &) = delete;
    Wait &operator=(const Wait &) = delete;

    // Between pieces of work done here: lets the window answer (at most every few
    // milliseconds), shows the window once the wait is long, and its progress. False
    // once the user has cancelled.
    bool keepGoing(qint64 done, qint64 total);

    // For work done elsewhere: waits until finish() is called (true) or the user
    // cancels (false).
    bool run();
    void finish() { m_finished = true; }

    bool cancelled() const { return m_cancelled; }

    // Tests only: when the window shows and how often work lets the window answer
    // (negative: the defaults).
    static void setTimingForTesting(int showAfterMs, int answerEveryMs);
    // Whether some command waits now; another command is not started meanwhile.
    static bool active();

private:
    void answer(bool blocking);
    void showWindow();

    QString m_text;
    QElapsedTimer m_clock;
    qint64 m_lastAnswered = 0; // work shorter than a moment never lets events in
    bool m_finished = false;
    bool m_cancelled = false;
    std::unique_ptr<QDialog> m_window;
    QProgressBar *m_progress = nullptr;
};

} // namespace gui
