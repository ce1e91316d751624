#pragma once

#include "fileio/WholeFile.h"
#include "textfile/TextFile.h"

#include <QByteArray>
#include <QString>

#include <expected>
#include <optional>

// The decoders behind decode() and readTextFile(), shared by the portable loops, the
// wide-vector loops and the piecewise driver.
//
// Every decoder works from p "until at least stop": a multi-byte sequence, or the LF of
// a CR LF pair, that starts before stop may take it a few bytes past stop, never past
// end. Each input byte gives at most two UTF-16 units (a line break CR LF is the
// widest), so a buffer with room for twice the bytes from p to end always suffices.
namespace textfile::detail {

// ---- Portable loops (Decode.cpp) -------------------------------------------------------
void decodeCp1250Until(const uchar *&p, const uchar *stop, const uchar *end, char16_t *&out);
// False for bytes that are not strict UTF-8.
bool decodeUtf8Until(const uchar *&p, const uchar *stop, const uchar *end, char16_t *&out);

// ---- Wide-vector loops (DecodeWide.cpp) ------------------------------------------------
#if defined(__x86_64__) && defined(__GNUC__)
#define TEXTFILE_WIDE_DECODERS 1
// Whether this processor has every instruction set the wide loops are built for.
bool processorHasAvx512();
// Only where processorHasAvx512(). They also store whole registers past what they
// decode: the buffer needs room for 64 units beyond twice the bytes left.
void decodeCp1250Wide(const uchar *&p, const uchar *stop, const uchar *end, char16_t *&out);
bool decodeUtf8Wide(const uchar *&p, const uchar *stop, const uchar *end, char16_t *&out);
#endif

// Whether bytes are strict UTF-8 holding at least one sequence beyond ASCII: the rule
// that tells a file without a preamble (see detectEncoding).
bool isUtf8BeyondAscii(QByteArrayView bytes);

// Whether bytes written without a preamble, as windows-1250, read back as windows-1250:
// they neither begin like a preamble nor are strict UTF-8 beyond ASCII (see
// detectEncoding). Told from the bytes as they are written, piece by piece; the UTF-8
// check stops at the first byte that is not.
class Cp1250ReadBack {
public:
    void add(QByteArrayView bytes);
    bool readsBack();

private:
    char m_head[3] = {};
    int m_headBytes = 0;
    bool m_notUtf8 = false;
    bool m_beyondAscii = false;
    uchar m_carry[4] = {}; // a sequence begun at the end of a piece
    int m_carried = 0;
};

// Decodes the bytes from p to end, all of them (an odd last byte of UTF-16 is dropped);
// false for UTF-8 that is not strict, with p at the sequence that is not. out needs
// room for 2 * (end - p) + 72 units.
bool decodeWhole(const uchar *&p, const uchar *end, Encoding encoding, char16_t *&out);

// Whether a byte from p to end is 80 or above.
bool anyBeyondAscii(const uchar *p, const uchar *end);

// ---- Encoders of pieces (Encode.cpp) -----------------------------------------------------
// Room: a byte a unit for windows-1250, three for UTF-8 (and three more for a pending
// surrogate), two for UTF-16.

// False at a character windows-1250 cannot hold; out is then left part way.
bool encodeCp1250Into(const char16_t *p, const char16_t *end, char *&out);
// pending carries a high surrogate at the end of one piece over to the next (0: none);
// finishUtf8 writes one left at the very end.
void encodeUtf8Into(const char16_t *p, const char16_t *end, char *&out, char16_t &pending);
void finishUtf8(char *&out, char16_t &pending);
void encodeUtf16Into(const char16_t *p, const char16_t *end, bool bigEndian, char *&out);

// ---- Opening a text file (TextFile.cpp) ------------------------------------------------

// A text file opened and its preamble read: what both readers start from.
struct OpenedText {
    fileio::InputFile file;
    Encoding announced;              // by the preamble; SystemDefault when there is none
    QByteArray start;                // what was read past the preamble (at most two bytes)
    std::optional<qint64> bodyBytes; // the size after the preamble, where the file's size is known
};

// Opens a text file and reads its preamble. A file whose size alone says its text cannot
// fit maxUnits gives TooLong before anything else is read; without a preamble the file
// may be UTF-8, whose units take the most bytes.
std::expected<OpenedText, Error> openText(const QString &path, qsizetype maxUnits);

// ---- Piecewise driver (Decode.cpp) -----------------------------------------------------

// Decodes a body that arrives in pieces into one text, growing it as it goes: memory
// follows what the text needs, never four times the bytes up front.
class BodyDecoder {
public:
    // NotUtf8 comes only from a detecting decoder (below).
    enum class Status { Ok, InvalidUtf8, TooLong, NotUtf8 };

    // expectedBytes sizes the first allocation (0 when unknown); more than maxUnits
    // units of text end decoding with TooLong.
    BodyDecoder(Encoding encoding, qsizetype maxUnits, qint64 expectedBytes);

    // For a body without a preamble, whose bytes choose between UTF-8 and windows-1250
    // as detectEncoding does, in the same pass as decoding: UTF-8 while the bytes are
    // UTF-8. At the first byte that is not, decoding goes on as windows-1250 from there
    // when everything before was ASCII (which reads the same either way); after a
    // sequence beyond ASCII it stops with NotUtf8, and the caller starts again with a
    // windows-1250 decoder. A windows-1250 file is thus told at its first letter beyond
    // ASCII, a UTF-8 or ASCII file at its end.
    static BodyDecoder detecting(qsizetype maxUnits, qint64 expectedBytes);

    // The body's encoding; for a detecting decoder, known once the last piece is in.
    Encoding encoding() const;

    // Decodes piece, but for the last few bytes when more is to come: a sequence or a
    // CR LF pair may continue in the next piece. taken says how many bytes were used;
    // the caller starts the next piece with the rest.
    Status feed(QByteArrayView piece, bool last, qsizetype &taken);

    // The text decoded so far, without spare room.
    QString take();

private:
    void makeRoomFor(qsizetype bytes);

    Encoding m_encoding;
    bool m_detecting = false;   // Utf8NoPreamble, still to be confirmed
    bool m_beyondAscii = false; // a detecting decoder has seen a sequence beyond ASCII
    qsizetype m_maxUnits;
    QString m_text; // its size is the room; m_used units of it are text
    qsizetype m_used = 0;
};

// Pieces of this size keep the buffers small and the work in the processor's caches.
constexpr qsizetype PieceBytes = qsizetype(1) << 20;

} // namespace textfile::detail
