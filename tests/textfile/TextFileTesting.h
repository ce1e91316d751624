#pragma once

#include "textfile/TextFile.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

#include <ostream>
#include <random>
#include <string_view>

// Readable failure output: text as escaped UTF-16, bytes as hex.
inline void PrintTo(const QString &text, std::ostream *os)
{
    *os << '"';
    for (const QChar c : text) {
        const char16_t unit = c.unicode();
        if (unit == u'\r')
            *os << "\\r";
        else if (unit == u'\n')
            *os << "\\n";
        else if (unit >= 0x20 && unit < 0x7F)
            *os << char(unit);
        else
            *os << "\\u" << QString::number(unit, 16).rightJustified(4, u'0').toStdString();
    }
    *os << '"';
}

inline void PrintTo(const QByteArray &bytes, std::ostream *os)
{
    *os << '[' << bytes.toHex(' ').toStdString() << ']';
}

namespace textfile {

inline void PrintTo(Encoding encoding, std::ostream *os)
{
    switch (encoding) {
    case Encoding::SystemDefault: *os << "SystemDefault"; return;
    case Encoding::Utf8: *os << "Utf8"; return;
    case Encoding::Utf16LE: *os << "Utf16LE"; return;
    case Encoding::Utf16BE: *os << "Utf16BE"; return;
    case Encoding::Utf8NoPreamble: *os << "Utf8NoPreamble"; return;
    }
    *os << "Encoding(" << int(encoding) << ')';
}

} // namespace textfile

namespace textfile_testing {

using textfile::Encoding;

inline constexpr Encoding AllEncodings[] = {Encoding::SystemDefault, Encoding::Utf8, Encoding::Utf16LE,
                                            Encoding::Utf16BE, Encoding::Utf8NoPreamble};

// What a file of this text in this encoding reads back as: UTF-8 without a preamble is
// told only by a character beyond ASCII, and text beginning with U+FEFF is written with a
// preamble, as no reader could tell that character from one.
inline Encoding readBackAs(const QString &text, Encoding encoding)
{
    if (encoding != Encoding::Utf8NoPreamble)
        return encoding;
    if (text.startsWith(u'\uFEFF'))
        return Encoding::Utf8;
    for (const QChar c : text)
        if (c.unicode() >= 0x80)
            return encoding;
    return Encoding::SystemDefault;
}

// Bytes written as hex pairs, spaces allowed: "EF BB BF 61".
inline QByteArray hex(const char *pairs)
{
    return QByteArray::fromHex(pairs);
}

// Text of exactly these UTF-16 units, unpaired surrogates and NUL included.
inline QString units(std::u16string_view text)
{
    return QString(reinterpret_cast<const QChar *>(text.data()), qsizetype(text.size()));
}

// The text with every line break as CR LF, done the slow and obvious way.
inline QString withCrLf(const QString &text)
{
    QString result;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == u'\r') {
            result += u"\r\n";
            if (i + 1 < text.size() && text[i + 1] == u'\n')
                ++i;
        } else if (text[i] == u'\n') {
            result += u"\r\n";
        } else {
            result += text[i];
        }
    }
    return result;
}

// The body (no preamble) of text in an encoding, made independently of the library.
// windows-1250 knows only ASCII and the letters below.
inline QByteArray bodyOf(const QString &text, Encoding encoding)
{
    static const QString cp1250Letters = QStringLiteral("čřžšůéěíáýťďňúÁČŘŽŠŮÉĚ€");
    static const QByteArray cp1250Bytes =
        hex("E8 F8 9E 9A F9 E9 EC ED E1 FD 9D EF F2 FA C1 C8 D8 8E 8A D9 C9 CC 80");
    QByteArray bytes;
    switch (encoding) {
    case Encoding::SystemDefault:
        for (const QChar c : text) {
            if (c.unicode() < 0x80) {
                bytes += char(c.unicode());
            } else {
                const qsizetype at = cp1250Letters.indexOf(c);
                EXPECT_GE(at, 0) << "no windows-1250 byte for U+" << std::hex << int(c.unicode());
                bytes += at >= 0 ? cp1250Bytes[at] : '?';
            }
        }
        break;
    case Encoding::Utf8:
    case Encoding::Utf8NoPreamble:
        bytes = text.toUtf8();
        break;
    case Encoding::Utf16LE:
    case Encoding::Utf16BE:
        for (const QChar c : text) {
            const char high = char(c.unicode() >> 8);
            const char low = char(c.unicode() & 0xFF);
            const bool littleEndian = encoding == Encoding::Utf16LE;
            bytes += littleEndian ? low : high;
            bytes += littleEndian ? high : low;
        }
        break;
    }
    return bytes;
}

// Text made of pieces drawn at random; the pieces are chosen to sit across the
// 16-byte blocks the decoders handle at once.
inline QString randomText(std::mt19937 &random, const QStringList &pieces, int maxPieces)
{
    std::uniform_int_distribution<int> count(0, maxPieces);
    std::uniform_int_distribution<qsizetype> pick(0, pieces.size() - 1);
    QString text;
    for (int n = count(random); n > 0; --n)
        text += pieces[pick(random)];
    return text;
}

// Pieces every encoding can hold, line breaks of each kind among them.
inline QStringList cp1250Pieces()
{
    return {QStringLiteral("a"), QStringLiteral("Slovo "), QStringLiteral("dlouhá věta bez konce "),
            QStringLiteral("\r"), QStringLiteral("\n"), QStringLiteral("\r\n"),
            QStringLiteral("č"), QStringLiteral("ř"), QStringLiteral("€"),
            QString(17, u'x'), QStringLiteral("\t")};
}

// Pieces for the Unicode encodings: also a pair of surrogates and U+FEFF.
inline QStringList unicodePieces()
{
    return cp1250Pieces() + QStringList{QStringLiteral("😀"), QStringLiteral("\uFEFF"),
                                        QStringLiteral("\u0800"), QStringLiteral("\uFFFF")};
}

} // namespace textfile_testing
