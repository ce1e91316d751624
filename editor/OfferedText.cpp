#include "editor/OfferedText.h"

#include "textfile/LineBreaks.h"

namespace editor {

namespace {

const QString PlainText = QStringLiteral("text/plain");

} // namespace

OfferedText::OfferedText(const TextBuffer &buffer, qsizetype position, qsizetype length)
{
    position = std::clamp<qsizetype>(position, 0, buffer.size());
    length = std::clamp<qsizetype>(length, 0, buffer.size() - position);
    if (length <= CopiedAtOnce) {
        m_buffer = TextBuffer(buffer.mid(position, length));
        m_length = length;
    } else {
        m_buffer = buffer;
        m_position = position;
        m_length = length;
    }
}

QStringList OfferedText::formats() const
{
    return {PlainText};
}

bool OfferedText::hasFormat(const QString &mimeType) const
{
    return mimeType == PlainText;
}

QVariant OfferedText::retrieveData(const QString &mimeType, QMetaType) const
{
    // Made anew for each request: a paste may ask once for each of several forms, and
    // keeping the text made would double what the offer holds.
    if (mimeType != PlainText)
        return {};
    return textfile::withLfBreaks(m_buffer.mid(m_position, m_length));
}

} // namespace editor
