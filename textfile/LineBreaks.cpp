#include "textfile/LineBreaks.h"

#include <cstring>

namespace textfile {

QString withCrLfBreaks(QStringView text)
{
    QString result;
    result.reserve(text.size() + 16);
    const QChar *const end = text.end();
    const QChar *run = text.begin(); // the units since the last break, copied as they are
    for (const QChar *p = run; p != end; ++p) {
        if (*p != u'\r' && *p != u'\n')
            continue;
        result.append(run, p - run);
        result.append(u"\r\n");
        if (*p == u'\r' && p + 1 != end && p[1] == u'\n')
            ++p;
        run = p + 1;
    }
    result.append(run, end - run);
    return result;
}

namespace {

// The index of the first CR LF pair at or after from, or -1.
qsizetype findCrLf(QStringView text, qsizetype from)
{
    for (;;) {
        const qsizetype cr = text.indexOf(u'\r', from);
        if (cr < 0 || cr + 1 == text.size())
            return -1;
        if (text[cr + 1] == u'\n')
            return cr;
        from = cr + 1;
    }
}

} // namespace

QString withLfBreaks(QString text)
{
    // In place, in one pass: each run up to the CR of a CR LF moves down over the CRs
    // dropped before it. (QString::replace moves the whole rest of the string for every
    // few matches it finds.)
    qsizetype cr = findCrLf(text, 0);
    if (cr < 0)
        return text; // nothing to change, nothing copied
    QChar *const units = text.data();
    const QStringView all(units, text.size());
    qsizetype out = cr;
    for (qsizetype run = cr + 1;;) { // the LF of a pair starts the next run
        cr = findCrLf(all, run);
        const qsizetype runEnd = cr < 0 ? all.size() : cr;
        std::memmove(units + out, units + run, (runEnd - run) * sizeof(QChar));
        out += runEnd - run;
        if (cr < 0)
            break;
        run = cr + 1;
    }
    text.truncate(out);
    return text;
}

} // namespace textfile
