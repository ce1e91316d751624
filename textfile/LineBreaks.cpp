#include "textfile/LineBreaks.h"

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

QString withLfBreaks(QString text)
{
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    return text;
}

} // namespace textfile
