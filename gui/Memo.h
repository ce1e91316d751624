#pragma once

#include "gui/Control.h"
#include "textfile/TextFile.h"

#include <QColor>
#include <QStringList>

#include <optional>

namespace gui {

class Form;
class TextPanel;

// A multi-line text panel: word wrap, no scroll bars, Enter starts a new line, Tab moves
// on. Its text has CR LF between lines, and it remembers the encoding of the last file
// read into it.
class Memo : public Control {
public:
    explicit Memo(Form &owner);

    // Texts longer than this are refused with "Text exceeds memo capacity". The default,
    // 1 Gi units, holds a 1 GB file in any encoding unless its lines are very short (each
    // LF gains a CR). A file's text is held as the file's bytes, decoded a chunk at a time
    // where it is read, and saved chunk by chunk; only text() builds it whole (2 GiB as
    // UTF-16 at the most). Twice as much would not do: the accessible text counts in int.
    static constexpr qsizetype DefaultCapacity = qsizetype(1024) * 1024 * 1024;
    void setCapacity(qsizetype characters) { m_capacity = characters; }
    qsizetype capacity() const { return m_capacity; }

    // The whole text, built when asked and not kept.
    QString text() const;
    void setText(QString text);
    void setLines(const QStringList &lines);

    std::optional<textfile::Encoding> encoding() const { return m_encoding; }

    void setBackground(const QColor &colour);
    QColor background() const;

    // Replaces the text with the file's decoded content and remembers its encoding; the
    // text is left alone when it is already equal. Throws OpenError, InvalidContent or
    // CapacityError, and then leaves text and encoding as they were.
    void LoadFromFile(const QString &fileName);

    // Writes the whole text in the remembered encoding (windows-1250 when none), through
    // a temporary file, so a failure leaves any old file intact. Throws CreateError.
    void SaveToFile(const QString &fileName) const;

private:
    TextPanel *panel() const;
    std::optional<textfile::Encoding> m_encoding;
    qsizetype m_capacity = DefaultCapacity;
};

} // namespace gui
