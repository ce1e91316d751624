#pragma once

#include <QString>
#include <QStringView>

#include <vector>

// The text of a text panel: UTF-16 with CR LF between lines, exactly as the panel's text
// model has it. A line is what lies between two CR LF pairs, the pair itself not included;
// a lone CR or LF is an ordinary character of its line. Edits cost a small piece of the
// text, never all of it.
namespace gui {

class TextBuffer {
public:
    TextBuffer();

    // Takes the text over without copying it: a text that is never edited afterwards stays
    // in the very buffer it came in.
    explicit TextBuffer(QString text);
    void setText(QString text);

    // The whole text; when nothing was edited since setText, the buffer that was given
    // (shared, not copied).
    QString text() const;
    qsizetype size() const; // UTF-16 units
    bool isEmpty() const { return size() == 0; }
    // Whether the text equals other, compared without building the whole text.
    bool equals(QStringView other) const;

    char16_t at(qsizetype position) const;             // 0 <= position < size()
    QString mid(qsizetype position, qsizetype length) const; // clamped to the text

    // Lines. lineCount() is the number of CR LF pairs plus one (an empty text has one line).
    qsizetype lineCount() const;
    qsizetype lineStart(qsizetype line) const;  // position of the line's first unit
    qsizetype lineLength(qsizetype line) const; // without its CR LF
    // The line holding position; a position inside or at the start of a line's CR LF
    // belongs to that line, size() to the last line.
    qsizetype lineOf(qsizetype position) const;

    // Edits; positions are clamped to the text. Nothing is normalised: the caller inserts
    // CR LF where it wants a line break.
    void insert(qsizetype position, QStringView text);
    void remove(qsizetype position, qsizetype length);
    void replace(qsizetype position, qsizetype length, QStringView text);

private:
    // A stand-in until the real storage lands: the text in one piece and the start of
    // every line, rebuilt from the edited line on after each edit.
    void indexFrom(qsizetype line);

    QString m_text;
    std::vector<qsizetype> m_lineStarts;
};

} // namespace gui
