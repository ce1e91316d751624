#pragma once

#include "editor/TextBuffer.h"

#include <QMimeData>

namespace editor {

// A part of the text offered to other programs, on the clipboard or as the primary
// selection. Its text is made only when a program asks for it, with LF between lines as
// other programs expect, from a copy of the buffer taken when it was offered: the copy
// shares the buffer's chunks, so offering costs a pass over the chunks, not over the
// text, and edits made afterwards do not reach it.
class OfferedText : public QMimeData {
public:
    // A part this small is copied at once, so that an offer keeps no more of a text alive
    // than it needs once the text is edited or replaced.
    static constexpr qsizetype CopiedAtOnce = 64 * 1024;

    OfferedText(const TextBuffer &buffer, qsizetype position, qsizetype length);

    QStringList formats() const override;
    bool hasFormat(const QString &mimeType) const override;

protected:
    QVariant retrieveData(const QString &mimeType, QMetaType type) const override;

private:
    TextBuffer m_buffer;
    qsizetype m_position = 0;
    qsizetype m_length = 0;
};

} // namespace editor
