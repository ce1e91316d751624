#pragma once

#include <QByteArray>
#include <QByteArrayView>

#include <functional>

namespace gui {

// What a child process says on its standard error, passed on to the program's own a
// line at a time, each line with the child's name before it. A child taken over by what
// it reads must not write to the user's terminal itself, nor flood it: each line is cut
// at MaxLine bytes, control characters (a terminal's escape sequences among them) become
// '?', and after MaxRelayed bytes one line says that the rest is dropped.
class ErrorRelay {
public:
    static constexpr qsizetype MaxLine = 512;
    static constexpr qsizetype MaxRelayed = 16 * 1024;

    using Output = std::function<void(QByteArrayView line)>;
    // Lines go to output, each ending in a line feed; by default to standard error.
    explicit ErrorRelay(QByteArray name, Output output = {});

    // A new child: nothing of the last one's half line, and a fresh allowance.
    void restart();
    // What the child said, in pieces as they come.
    void take(QByteArrayView bytes);
    // The child ended: its last line, if it did not end it.
    void finish();

private:
    void pass(QByteArrayView line);

    QByteArray m_name;
    Output m_output;
    QByteArray m_partial;
    bool m_cut = false; // the rest of the current line is dropped
    qsizetype m_relayed = 0;
};

} // namespace gui
