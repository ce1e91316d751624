#pragma once

#include "textfile/LineBreakScan.h"
#include "textfile/TextFile.h"

#include "fileio/Progress.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QStringView>

#include <expected>
#include <limits>
#include <span>
#include <vector>

// A file's text kept as the bytes it came in: checked and counted in one pass, cut into
// chunks that decode each on their own, so that a panel decodes only what it shows,
// edits, searches, copies or saves. The bytes are the program's own copy, read once;
// nothing is mapped from the file, so another program changing the file changes nothing
// here.
namespace textfile {

// A run of the body that decodes on its own: it never parts a multi-byte sequence nor the
// bytes of one line break.
struct EncodedChunk {
    qsizetype byteOffset = 0; // in the body
    qsizetype byteLength = 0;
    qsizetype units = 0;  // UTF-16 units it decodes to, each line break as CR LF
    qsizetype breaks = 0; // line breaks, that is CR LF pairs of the decoded text
    // Whether encoding the decoded text again in the same encoding gives exactly these
    // bytes: every line break already CR LF (and no odd byte of UTF-16 left over).
    bool verbatim = false;
};

struct EncodedText {
    Encoding encoding = Encoding::SystemDefault;
    QByteArray body; // the bytes after the preamble
    std::vector<EncodedChunk> chunks; // in order, covering the body; none decodes to nothing
    qsizetype units = 0;
};

// Units a chunk aims at; a chunk never decodes to more than twice as many.
constexpr qsizetype DefaultChunkUnits = ChunkUnits;

// Checks and cuts a body. announced is the encoding the preamble gave, SystemDefault when
// there was none: then the bytes choose between Utf8NoPreamble and SystemDefault as
// detectEncoding does. Gives InvalidUtf8 for a UTF-8 body that is not strict UTF-8, and
// TooLong as soon as the text passes maxUnits.
std::expected<EncodedText, Error> cutEncoded(QByteArray body, Encoding announced,
                                             qsizetype maxUnits = std::numeric_limits<qsizetype>::max(),
                                             qsizetype chunkUnits = DefaultChunkUnits);

// Reads a whole file into memory of its own and cuts it up, deciding everything
// readTextFile decides (encoding, TooLong, InvalidUtf8, CannotOpen) with the same
// results, before anything is decoded for good. On failure nothing is returned but the
// error. progress hears of every piece read (bytes of the body); asked to stop, the read
// ends with Stopped.
std::expected<EncodedText, Error> readEncodedTextFile(
    const QString &path, qsizetype maxUnits = std::numeric_limits<qsizetype>::max(),
    qsizetype chunkUnits = DefaultChunkUnits, const fileio::Progress &progress = {});

// The room decodeChunk needs for a chunk of this many bytes.
constexpr qsizetype decodeRoom(qsizetype byteLength)
{
    return 2 * byteLength + 72;
}

// Decodes the bytes of one chunk (whole: nothing continues in a next piece) into out,
// which has decodeRoom(bytes.size()) units; returns how many units it wrote. The bytes
// were checked when the text was cut.
qsizetype decodeChunk(QByteArrayView bytes, Encoding encoding, char16_t *out);

// A piece of a text to be saved: either UTF-16 units, or bytes of a chunk still in the
// encoding it was read in.
struct TextPiece {
    QStringView units;
    QByteArrayView bytes; // when units is empty
    Encoding bytesEncoding = Encoding::SystemDefault;
    bool verbatim = false; // see EncodedChunk
};

// Writes the pieces' text as encode() would write it whole, piece by piece, through the
// one write policy (fileio::writeFile); a chunk already in the target's byte form is
// written from its bytes. Returns CannotCreate on failure. progress hears of every
// piece written (pieces); asked to stop, the write ends with Stopped and the old file
// stays as it was, except where a file is overwritten in place, which goes on to its end.
std::expected<void, Error> writeTextFile(const QString &path, std::span<const TextPiece> pieces,
                                         Encoding encoding, const fileio::Progress &progress = {});

// The bytes writeTextFile writes for the pieces, held whole (for tests and checks).
QByteArray encodePieces(std::span<const TextPiece> pieces, Encoding encoding);

} // namespace textfile
