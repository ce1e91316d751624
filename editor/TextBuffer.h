#pragma once

#include "textfile/EncodedText.h"
#include "textfile/LineBreakScan.h"

#include <QByteArray>
#include <QString>
#include <QStringView>

#include <array>
#include <vector>

// The text of a text panel: UTF-16 with CR LF between lines, exactly as the panel's text
// model has it. A line is what lies between two CR LF pairs, the pair itself not included;
// a lone CR or LF is an ordinary character of its line. Edits cost a small piece of the
// text, never all of it.
//
// A file's text is kept as the file's bytes (see textfile/EncodedText.h): a chunk is
// decoded when it is first read, holds UTF-16 from its first edit on, and a decoded chunk
// that was never edited is dropped again when many others have been decoded since.
//
// A buffer is used from one thread at a time: the const functions fill small caches.
// A copy is cheap (the chunks' strings and the file's bytes are shared until one side
// edits them).
namespace editor {

class TextBuffer {
public:
    // Units per piece when the text is cut up; edited pieces may grow to twice as many.
    // The same size as the chunks a file is cut into when read, which are taken over.
    static constexpr qsizetype DefaultChunkSize = textfile::ChunkUnits;

    TextBuffer();

    // Takes the text over without copying it: a text that is never edited afterwards stays
    // in the very buffer it came in.
    explicit TextBuffer(QString text);
    // The same with pieces of about chunkSize units (at least 4), so that tests reach the
    // cutting, splitting and joining of pieces with small texts.
    TextBuffer(QString text, qsizetype chunkSize);
    void setText(QString text);
    // Takes a file's text over as its bytes, which are decoded a chunk at a time when read.
    explicit TextBuffer(textfile::EncodedText text);
    TextBuffer(textfile::EncodedText text, qsizetype chunkSize);
    void setEncoded(textfile::EncodedText text);

    // The whole text; when nothing was edited since setText, the buffer that was given
    // (shared, not copied).
    QString text() const;
    qsizetype size() const; // UTF-16 units
    bool isEmpty() const { return size() == 0; }
    // Whether the text equals other, compared without building the whole text.
    bool equals(QStringView other) const;
    bool equals(const TextBuffer &other) const;

    char16_t at(qsizetype position) const;             // 0 <= position < size()
    QString mid(qsizetype position, qsizetype length) const; // clamped to the text

    // Lines. lineCount() is the number of CR LF pairs plus one (an empty text has one line).
    qsizetype lineCount() const;
    qsizetype lineStart(qsizetype line) const;  // position of the line's first unit
    qsizetype lineLength(qsizetype line) const; // without its CR LF
    // The line holding position; a position inside or at the start of a line's CR LF
    // belongs to that line, size() to the last line.
    qsizetype lineOf(qsizetype position) const;
    // The line's text without its CR LF. Like lineStart and lineLength, takes a line out
    // of range as the first or the last.
    QString lineText(qsizetype line) const;

    // The stored run of units from position to the end of the piece holding it, without
    // copying; empty at size() and beyond. Valid until the buffer is next read or edited
    // (reading may drop a decoded chunk). Pieces never part a CR LF pair; they may part a
    // surrogate pair. Reading a range means taking pieces until it is covered.
    QStringView pieceAt(qsizetype position) const;
    qsizetype pieceCount() const { return qsizetype(m_chunks.size()); } // for measurements
    // Chunks that hold decoded units now, edited or not (for measurements and tests).
    qsizetype decodedCount() const;

    // The text in order as pieces to save: a chunk's units where it holds UTF-16, else the
    // file's bytes it stands for. Valid until the buffer is next read or edited.
    std::vector<textfile::TextPiece> savePieces() const;

    // How many decoded chunks that were never edited are kept at most before the least
    // recently read half of them is dropped.
    static constexpr qsizetype KeptDecoded = 64;

    // Edits; positions are clamped to the text. Nothing is normalised: the caller inserts
    // CR LF where it wants a line break.
    void insert(qsizetype position, QStringView text);
    void remove(qsizetype position, qsizetype length);
    void replace(qsizetype position, qsizetype length, QStringView text);

private:
    // A run of units of the text. At load every chunk views the one given string, or
    // stands for a run of the file's bytes; an edit gives the chunk it touches a string of
    // its own. No chunk is empty, and no chunk ends with the CR of a CR LF pair whose LF
    // starts the next one, so that every line break lies inside one chunk and the chunks'
    // counts add up. (A chunk decoded from a file never starts with LF nor ends with a CR:
    // the decoders write every line break as CR LF.)
    struct Chunk {
        mutable QString storage; // null while a chunk of the file's bytes is not decoded
        qsizetype offset = 0;    // of the first unit in storage
        qsizetype length = 0;
        qsizetype breaks = 0;    // CR LF pairs inside; -1 while unknown
        qsizetype start = 0;     // position of the first unit in the text
        qsizetype firstLine = 0; // CR LF pairs before the chunk
        // For a chunk that stands for the file's bytes, never edited: where they lie in
        // m_source; -1 for a chunk that holds UTF-16 of its own.
        qsizetype byteOffset = -1;
        qsizetype byteLength = 0;
        bool verbatim = false;       // see textfile::EncodedChunk
        mutable quint64 lastRead = 0; // when it was last read, for dropping its units

        bool encoded() const { return byteOffset >= 0; }
    };
    enum class Drop { Allowed, No };
    // Line starts (relative to the chunk) after each CR LF of one chunk.
    struct LineStarts {
        qsizetype chunk = -1;
        std::vector<qint32> starts;
    };

    // The chunk's units, decoded first where they are not; with Drop::Allowed, the least
    // recently read decoded chunks may be dropped then (never this one).
    const char16_t *data(const Chunk &chunk, Drop drop = Drop::Allowed) const;
    QStringView view(const Chunk &chunk, Drop drop = Drop::Allowed) const { return {data(chunk, drop), chunk.length}; }
    void decode(const Chunk &chunk) const;
    void dropDecoded() const;
    // Makes a chunk of the file's bytes hold its decoded units as its own, for an edit.
    void materialize(Chunk &chunk);
    qsizetype chunkAt(qsizetype position) const;
    qsizetype chunkOfBreak(qsizetype line) const;
    const std::vector<qint32> &lineStartsIn(qsizetype chunk) const;
    std::vector<Chunk> cut(const QString &storage, qsizetype offset, qsizetype length) const;
    QString &own(Chunk &chunk, qsizetype extra);
    void edit(qsizetype position, qsizetype length, QStringView text);
    void settle(std::vector<Chunk> &chunks);
    void commit(qsizetype from, qsizetype to, std::vector<Chunk> chunks, qsizetype grown);
    void edited();
    void reindex(qsizetype from);

    QByteArray m_source; // a file's bytes, after its preamble
    textfile::Encoding m_sourceEncoding = textfile::Encoding::SystemDefault;
    mutable quint64 m_reads = 0;       // the clock for Chunk::lastRead
    mutable qsizetype m_decodedClean = 0; // chunks of the file's bytes decoded now
    QString m_original; // the text as given, until the first edit
    bool m_unedited = true;
    std::vector<Chunk> m_chunks;
    qsizetype m_chunkSize = DefaultChunkSize;
    qsizetype m_size = 0;
    qsizetype m_breaks = 0;
    mutable std::array<LineStarts, 2> m_lineStarts;
    mutable int m_nextLineStarts = 0;
};

} // namespace editor
