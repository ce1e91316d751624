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
    while (true) {
        const qsizetype lineBreak = all.indexOf(u"\r\n", from);
        if (lineBreak < 0)
            break;
        m_lineStarts.push_back(lineBreak + 2);
        from = lineBreak + 2;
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
    // A CR just before the edit may now pair with an LF, so the index is rebuilt from the
    // line holding the unit before the edit.
    indexFrom(lineOf(std::max<qsizetype>(position - 1, 0)));
}

} // namespace gui
