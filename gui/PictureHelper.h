#pragma once

#include "picture/helper/Protocol.h"

#include <QString>

#include <functional>
#include <memory>
#include <optional>

class QProcess;

namespace gui {

// The program's side of its drawing helper, dialogy-picture: one helper process, started
// when first needed and kept for the next picture, asked one request at a time. A helper
// that misses the deadline is killed; one that ends, is killed, passes a limit or
// answers nonsense gives a refused picture, and is started again for the next request.
class PictureHelper {
public:
    // Wall time one request may take, from the moment it is sent: 3 s, and a second more
    // for every 16 MiB of the file, which must cross to the helper and be decoded there
    // (a 60 MB bitmap of 20 million pixels, on a busy machine, took 4 s in all).
    static constexpr int DeadlineMs = 3000;
    static int deadlineMsFor(qint64 fileBytes);

    static PictureHelper &instance();

    // What a request ends with: the helper's answer, or a refusal made here; nothing when
    // the request was abandoned.
    using Done = std::function<void(std::optional<picture::helper::Answer>)>;

    // Starts the helper, unless it runs already, so that the first picture does not wait
    // for it to start. Nothing happens when it cannot be found.
    void prepare();

    // Sends the request; done is called once, from the event loop, with the outcome. A
    // request still waiting is abandoned first. A helper that cannot be started refuses
    // the picture with its kind's error.
    void ask(picture::helper::Request request, Done done);

    // Abandons the request being served, if any (its done is called with nothing), and
    // kills the helper: it may be busy for long.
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

    // Tests only: a deadline of their own (0: the default), the address space the helper
    // gets (0: its default), and a helper that stalls or spins on each request.
    struct TestOptions {
        int deadlineMs = 0;
        long long addressSpace = 0;
        enum class Misbehave { No, Stall, Spin } misbehave = Misbehave::No;
    };
    static void setOptionsForTesting(const TestOptions &options);

private:
    PictureHelper() = default;
    bool start();
    void received();
    void ended();
    // answered: the helper gave a whole answer, and may serve the next request.
    void finish(std::optional<picture::helper::Answer> outcome, bool answered);
    void refuse(const picture::Error &error);

    QProcess *m_process = nullptr;
    quint64 m_sent = 0;
    struct Pending;
    std::shared_ptr<Pending> m_pending;
    // The request finished last, kept until the next one finishes: it may have finished
    // from within its own deadline's signal.
    std::shared_ptr<Pending> m_retired;
};

} // namespace gui
