#include "gui/TextBuffer.h"

#include <algorithm>

namespace gui {

TextBuffer::TextBuffer()
{
    m_lineStarts.push_back(0);
}

TextBuffer::TextBuffer(QString text)
{
    setText(std::move(text));
}

void TextBuffer::setText(QString text)
{
    m_text = std::move(text);
    m_lineStarts.assign(1, 0);
    indexFrom(0);
}

void TextBuffer::indexFrom(qsizetype line)
{
    m_lineStarts.resize(size_t(line) + 1);
    const QStringView all(m_text);
    qsizetype from = m_lineStarts.back();
    // One character is found much faster than a pair: each LF is checked for its CR.
    while (true) {
        const qsizetype lf = all.indexOf(u'\n', from + 1);
        if (lf < 0)
            break;
        if (all[lf - 1] == u'\r')
            m_lineStarts.push_back(lf + 1);
        from = lf;
    }
}

QString TextBuffer::text() const
{
    return m_text;
}

qsizetype TextBuffer::size() const
{
    return m_text.size();
}

bool TextBuffer::equals(QStringView other) const
{
    return QStringView(m_text) == other;
}

char16_t TextBuffer::at(qsizetype position) const
{
    return m_text.at(position).unicode();
}

QString TextBuffer::mid(qsizetype position, qsizetype length) const
{
    position = std::clamp<qsizetype>(position, 0, size());
    length = std::clamp<qsizetype>(length, 0, size() - position);
    return m_text.mid(position, length);
}

qsizetype TextBuffer::lineCount() const
{
    return qsizetype(m_lineStarts.size());
}

qsizetype TextBuffer::lineStart(qsizetype line) const
{
    return m_lineStarts[size_t(line)];
}

qsizetype TextBuffer::lineLength(qsizetype line) const
{
    const qsizetype end = line + 1 < lineCount() ? lineStart(line + 1) - 2 : size();
    return end - lineStart(line);
}

qsizetype TextBuffer::lineOf(qsizetype position) const
{
    // The last line starting at or before position; a position on an LF whose CR ends
    // the line before is still that line's.
    auto it = std::upper_bound(m_lineStarts.begin(), m_lineStarts.end(), position);
    return qsizetype(it - m_lineStarts.begin()) - 1;
}

void TextBuffer::insert(qsizetype position, QStringView text)
{
    replace(position, 0, text);
}

void TextBuffer::remove(qsizetype position, qsizetype length)
{
    replace(position, length, {});
}

void TextBuffer::replace(qsizetype position, qsizetype length, QStringView text)
{
    position = std::clamp<qsizetype>(position, 0, size());
    length = std::clamp<qsizetype>(length, 0, size() - position);
    m_text.replace(position, length, text.toString());

    // Line breaks wholly before the edit stay, those wholly after it move; a CR LF may be
    // split or made at either end of the edit, so that stretch is looked at again.
    const qsizetype shift = text.size() - length;
    const auto keptEnd = std::upper_bound(m_lineStarts.begin(), m_lineStarts.end(), position);
    const auto movedBegin = std::lower_bound(keptEnd, m_lineStarts.end(), position + length + 2);
    std::vector<qsizetype> found;
    const qsizetype last = std::min(position + text.size(), size() - 1);
    for (qsizetype cr = std::max<qsizetype>(position - 1, 0); cr < last; ++cr) {
        if (m_text[cr] == u'\r' && m_text[cr + 1] == u'\n')
            found.push_back(cr + 2);
    }
    const qsizetype moved = m_lineStarts.end() - movedBegin;
    const auto at = m_lineStarts.erase(keptEnd, movedBegin);
    const auto tail = m_lineStarts.insert(at, found.begin(), found.end()) + qsizetype(found.size());
    for (auto it = tail; it != m_lineStarts.end(); ++it)
        *it += shift;
    Q_ASSERT(m_lineStarts.end() - tail == moved);
}

} // namespace gui
