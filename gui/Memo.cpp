#include "gui/Memo.h"

#include "gui/Exceptions.h"
#include "gui/Form.h"

#include <QDir>
#include <QFileInfo>
#include <QPalette>
#include <QPlainTextEdit>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

#include <cstring>

namespace gui {

Memo::Memo(Form &owner) : Control(new QPlainTextEdit(owner.widget()))
{
    QPlainTextEdit *e = edit();
    e->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    e->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    e->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    e->setTabChangesFocus(true);
}

QPlainTextEdit *Memo::edit() const
{
    return static_cast<QPlainTextEdit *>(m_widget);
}

QString Memo::text() const
{
    // toPlainText() would turn U+00A0 into a space; the blocks keep every character.
    const QTextDocument *document = edit()->document();
    QString result;
    result.reserve(document->characterCount() + document->blockCount());
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
        if (block != document->begin())
            result += u"\r\n";
        result += block.text();
    }
    return result;
}

namespace {

// Turns every CR LF into a lone LF, in place and in one pass; other CRs stay. The same
// result as replace("\r\n", "\n"), whose cost grows faster than the text on big texts.
void joinLineBreaks(QString &text)
{
    qsizetype in = QStringView(text).indexOf(u"\r\n");
    if (in < 0)
        return;
    const qsizetype size = text.size();
    char16_t *data = reinterpret_cast<char16_t *>(text.data());
    qsizetype out = in;
    while (in < size) {
        // data[in] is a CR: it goes when an LF follows.
        if (in + 1 < size && data[in + 1] == u'\n')
            ++in;
        qsizetype next = QStringView(data + in + 1, size - in - 1).indexOf(u'\r');
        next = next < 0 ? size : in + 1 + next;
        std::memmove(data + out, data + in, size_t(next - in) * sizeof(char16_t));
        out += next - in;
        in = next;
    }
    text.truncate(out);
}

// Whether the document's text, CR LF between paragraphs, equals text; compared paragraph
// by paragraph, without building the whole text a second time.
bool holdsText(const QTextDocument &document, QStringView text)
{
    qsizetype at = 0;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        if (block != document.begin()) {
            if (!text.sliced(at).startsWith(u"\r\n"))
                return false;
            at += 2;
        }
        const QString paragraph = block.text();
        if (text.size() - at < paragraph.size() || text.sliced(at, paragraph.size()) != paragraph)
            return false;
        at += paragraph.size();
    }
    return at == text.size();
}

} // namespace

void Memo::setText(QString text)
{
    // The document keeps paragraphs, not line-break characters.
    joinLineBreaks(text);
    constexpr qsizetype Piece = qsizetype(1) << 20;
    if (text.size() <= 2 * Piece) {
        edit()->setPlainText(text);
        return;
    }

    // A big text goes in piece by piece from its end, each piece cut off our copy as soon
    // as the document holds it: the text is never held twice in full, once here and once
    // in the document, which would take a third more memory at the peak. Pieces end
    // after a line break, so each one starts a paragraph.
    auto lastPieceStart = [&text] {
        const qsizetype from = text.size() - Piece;
        const qsizetype lineBreak = QStringView(text).first(from).lastIndexOf(u'\n');
        return lineBreak < 0 ? qsizetype(0) : lineBreak + 1;
    };
    auto dropTail = [&text](qsizetype start) {
        text.truncate(start);
        text.squeeze(); // gives the memory back
    };
    QPlainTextEdit *e = edit();
    QTextDocument *document = e->document();
    qsizetype start = lastPieceStart();
    e->setPlainText(text.sliced(start)); // clears the undo history, as for any new text
    dropTail(start);

    const bool undo = document->isUndoRedoEnabled();
    document->setUndoRedoEnabled(false);
    QTextCursor cursor(document);
    while (!text.isEmpty()) {
        start = text.size() > Piece ? lastPieceStart() : 0;
        cursor.setPosition(0);
        cursor.insertText(text.sliced(start));
        dropTail(start);
    }
    document->setUndoRedoEnabled(undo);
    document->setModified(false);
    e->moveCursor(QTextCursor::Start); // where setPlainText leaves it
}

void Memo::setLines(const QStringList &lines)
{
    setText(lines.join(QStringLiteral("\r\n")));
}

void Memo::setBackground(const QColor &colour)
{
    QPalette palette = edit()->palette();
    palette.setColor(QPalette::Base, colour);
    edit()->setPalette(palette);
}

QColor Memo::background() const
{
    return edit()->palette().color(QPalette::Base);
}

void Memo::LoadFromFile(const QString &fileName)
{
    auto decoded = textfile::readTextFile(fileName, m_capacity);
    if (!decoded) {
        switch (decoded.error().kind) {
        case textfile::ErrorKind::InvalidUtf8: {
            const QString name = QDir::cleanPath(QFileInfo(fileName).absoluteFilePath());
            throw InvalidContent(QStringLiteral("File \"%1\" is not valid UTF-8 text").arg(name));
        }
        case textfile::ErrorKind::TooLong:
            throw CapacityError(QStringLiteral("Text exceeds memo capacity"));
        case textfile::ErrorKind::CannotOpen:
        case textfile::ErrorKind::CannotCreate:
            break;
        }
        throw OpenError(fileName, decoded.error().systemText);
    }

    // Equal text leaves the panel (cursor, scroll position, undo) untouched. The length
    // check spares comparing with a different file. The encoding is remembered only once
    // the text is in: a failure before that leaves the panel as it was.
    const QTextDocument *document = edit()->document();
    const qsizetype currentLength = document->characterCount() + document->blockCount() - 2;
    if (currentLength != decoded->text.size() || !holdsText(*document, decoded->text))
        setText(std::move(decoded->text));
    m_encoding = decoded->encoding;
}

void Memo::SaveToFile(const QString &fileName) const
{
    auto written = textfile::writeTextFile(fileName, text(),
                                           m_encoding.value_or(textfile::Encoding::SystemDefault));
    if (!written)
        throw CreateError(fileName, written.error().systemText);
}

} // namespace gui
