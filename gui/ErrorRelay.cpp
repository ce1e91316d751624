/*
 * Splits a child's byte stream into lines and passes them on with a name prefix, within a limit
 * per line and per child. take() gathers bytes until a line feed or the length limit, and pass()
 * applies the total allowance and replaces control characters. finish() flushes an unended line
 * and resets the state for the next child.
 */
#include "gui/ErrorRelay.h"

#include <unistd.h>

namespace gui {

ErrorRelay::ErrorRelay(QByteArray name, Output output) : m_name(std::move(name)), m_output(std::move(output))
{
    if (!m_output) {
        m_output = [](QByteArrayView line) {
            // One write a line, so that lines of the program's own do not land inside it.
            [[maybe_unused]] const ssize_t put = ::write(STDERR_FILENO, line.data(), size_t(line.size()));
        };
    }
}

void ErrorRelay::restart()
{
    m_partial.clear();
    m_cut = false;
    m_relayed = 0;
}

void ErrorRelay::take(QByteArrayView bytes)
{
    while (!bytes.isEmpty()) {
        const qsizetype end = bytes.indexOf('\n');
        const QByteArrayView piece = end < 0 ? bytes : bytes.first(end);
        if (!m_cut) {
            m_partial.append(piece.first(std::min(piece.size(), MaxLine - m_partial.size())));
            // A 600-byte line still without its line feed is passed on at 512 bytes; the other 88
            // are skipped until the feed arrives.
            if (m_partial.size() >= MaxLine && end < 0) {
                pass(m_partial);
                m_partial.clear();
                m_cut = true;
            }
        }
        if (end < 0)
            return;
        if (!m_cut)
            pass(m_partial);
        m_partial.clear();
        m_cut = false;
        bytes = bytes.sliced(end + 1);
    }
}

void ErrorRelay::finish()
{
    if (!m_partial.isEmpty())
        pass(m_partial);
    restart();
}

void ErrorRelay::pass(QByteArrayView line)
{
    if (m_relayed >= MaxRelayed)
        return;
    QByteArray out = m_name + ": ";
    if (m_relayed + line.size() > MaxRelayed) {
        out += "(more output dropped)\n";
        // Using up the allowance keeps a later, shorter line from slipping through after the
        // notice.
        m_relayed = MaxRelayed;
        m_output(out);
        return;
    }
    m_relayed += line.size();
    // The cast matters where char is signed: UTF-8 bytes from 0x80 up would be negative and turn
    // into '?'.
    for (const char c : line)
        out += (static_cast<unsigned char>(c) < 0x20 && c != '\t') || c == '\x7f' ? '?' : c;
    out += '\n';
    m_output(out);
}

} // namespace gui
