#include "gui/Memo.h"

#include "gui/Exceptions.h"
#include "gui/Form.h"
#include "gui/TextPanel.h"
#include "gui/Wait.h"
#include "textfile/EncodedText.h"

#include <QPalette>

namespace gui {

Memo::Memo(Form &owner) : Control(new TextPanel(owner.widget())) {}

TextPanel *Memo::panel() const
{
    return static_cast<TextPanel *>(m_widget);
}

QString Memo::text() const
{
    return panel()->text();
}

void Memo::setText(QString text)
{
    panel()->setText(std::move(text));
}

void Memo::setLines(const QStringList &lines)
{
    setText(lines.join(QStringLiteral("\r\n")));
}

void Memo::setBackground(const QColor &colour)
{
    QPalette palette = panel()->palette();
    palette.setColor(QPalette::Base, colour);
    panel()->setPalette(palette);
}

QColor Memo::background() const
{
    return panel()->palette().color(QPalette::Base);
}

void Memo::LoadFromFile(const QString &fileName)
{
    // A big file is read while the window goes on answering, and may be cancelled.
    Wait wait(QStringLiteral("Čte se textový soubor…"));
    auto decoded = textfile::readEncodedTextFile(fileName, m_capacity, textfile::DefaultChunkUnits,
                                                 [&wait](qint64 done, qint64 total) { return wait.keepGoing(done, total); });
    if (!decoded)
        throwError(decoded.error(), fileName);

    // Equal text leaves the panel (caret, scroll position, undo) untouched. The encoding
    // is remembered only once the text is in: a failure before that leaves the panel as
    // it was.
    const textfile::Encoding encoding = decoded->encoding;
    editor::TextBuffer loaded(std::move(*decoded));
    if (!panel()->buffer().equals(loaded))
        panel()->setBuffer(std::move(loaded));
    m_encoding = encoding;
}

void Memo::SaveToFile(const QString &fileName) const
{
    // Chunk by chunk into the file: the whole text is never built, nor all its bytes.
    const std::vector<textfile::TextPiece> pieces = panel()->buffer().savePieces();
    Wait wait(QStringLiteral("Ukládá se textový soubor…"));
    auto written = textfile::writeTextFile(fileName, pieces, m_encoding.value_or(textfile::Encoding::SystemDefault),
                                           [&wait](qint64 done, qint64 total) { return wait.keepGoing(done, total); });
    if (!written)
        throwError(written.error(), fileName);
}

} // namespace gui
