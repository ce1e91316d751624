#pragma once

#include "picture/helper/Protocol.h"

#include <QPointer>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class QProcess;
class QTimer;

namespace gui {

// The program's side of its drawing helper, dialogy-picture: one helper process, started
// when first needed and kept for the next picture, asked one request at a time, and
// replaced after RequestsPerHelper requests or IdleSecondsPerHelper without one
// (Sandbox.h). A request is held to the work the helper does, as the kernel counts its
// processor time, not to the clock: a busy machine shows the same pictures as a quiet
// one, later. Watched while it waits, a helper is killed and the picture refused as too
// complex to draw ("Picture is too complex to draw") when it has used more processor
// time than the request allows, when it has spent none for StallMs while it neither runs
// nor waits for a processor (it has stopped working), or at CeilingMs whatever it does.
// One that ends, is killed by anyone else, passes its memory limit or answers nonsense
// refuses the file with its kind's message. Either way the next request gets a new one.
class PictureHelper {
public:
    // Processor time one request may use: CpuSecondsPerRequest, and a second more for
    // every BytesPerExtraSecond of the file (Sandbox.h).
    static double cpuSecondsFor(qint64 fileBytes);
    static constexpr int StallMs = 1000;
    static constexpr int CeilingMs = 30000;
    // How often the helper's processor time is read while a request waits.
    static constexpr int WatchEveryMs = 150;

    static PictureHelper &instance();

    // What a request ends with: the helper's answer, or a refusal made here; nothing when
    // the request was abandoned.
    using Done = std::function<void(std::optional<picture::helper::Answer>)>;

    // Starts the helper, unless it runs already, so that the first picture does not wait
    // for it to start. Nothing happens when it cannot be found.
    void prepare();

    // Sends the request; done is called once, from the event loop, with the outcome. A
    // request still waiting is abandoned first. A helper that cannot be started refuses
    // it with CannotStartHelper, which names the helper and the system's reason.
    void ask(picture::helper::Request request, Done done);

    // Makes the request once the helper is free and sends it: at once when it is free,
    // else when the request it serves now has ended. One request waits so, the latest:
    // one waiting already is abandoned (its done is called with nothing), as is one whose
    // make gives nothing, being no longer wanted by then.
    using MakeRequest = std::function<std::optional<picture::helper::Request>()>;
    void askWhenFree(MakeRequest make, Done done);

    // Abandons the request being served, if any (its done is called with nothing), and
    // kills the helper: it may be busy for long. A request waiting for it stays.
    void abandon();

    bool busy() const;
    // Requests sent since the program started: each is one decode and drawing.
    quint64 requestsSent() const { return m_sent; }
    // The running helper's process id, 0 when none runs.
    qint64 processId() const;
    // Where the helper's executable is looked for: beside the program's (the build), in
    // libexec/dialogy/ of the tree the program is installed in, then where this build
    // installs it.
    static QString executable();

    // Bytes held for answers now, of the request waiting and of the one finished last.
    qint64 answerBytesHeld() const;

    // Tests only: how long without processor time counts as stopped (0: StallMs), the
    // address space the helper gets (0: its default), a helper that misbehaves on each
    // request (stalls, spins, or floods: answers a head announcing more than any answer
    // may carry and streams on; or cuts its answer one byte short and stalls), how many
    // requests and how long idle one helper serves (0: the defaults), and the helper's
    // executable (empty: executable()).
    struct TestOptions {
        int stallMs = 0;
        long long addressSpace = 0;
        enum class Misbehave { No, Stall, Spin, Flood, CutShort } misbehave = Misbehave::No;
        int requestsPerHelper = 0;
        int idleMs = 0;
        QString executable;
    };
    static void setOptionsForTesting(const TestOptions &options);

private:
    PictureHelper() = default;
    bool start();
    // Ends the helper when it is idle: one that has served its requests, or waited long.
    void retire();
    void received();
    void watch();
    void ended();
    // answered: the helper gave a whole answer, and may serve the next request.
    void finish(std::optional<picture::helper::Answer> outcome, bool answered);
    void refuse(const picture::Error &error);

    QProcess *m_process = nullptr;
    quint64 m_sent = 0;
    int m_servedByThisHelper = 0;
    QString m_startFailure; // why the last start failed, with the helper's name
    QPointer<QTimer> m_idle; // deleted with the application, as the process is
    void sendWaiting();
    struct Waiting {
        MakeRequest make;
        Done done;
    };
    std::optional<Waiting> m_next; // sent when the request served now ends
    struct Pending;
    std::shared_ptr<Pending> m_pending;
    // The request finished last, kept until the next one finishes: it may have finished
    // from within its own watch's signal. Its answer's memory is given back at once.
    std::shared_ptr<Pending> m_retired;
};

} // namespace gui
