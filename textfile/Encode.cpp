#include "textfile/Blocks.h"
#include "textfile/Cp1250.h"
#include "textfile/Decoders.h"
#include "textfile/Detail.h"
#include "textfile/TextFile.h"

#include <QtEndian>

#include <algorithm>
#include <cstring>

namespace textfile {

namespace {

using detail::adviseHugePages;
using detail::Block;
using detail::isAsciiBlock;
using detail::narrowBlock;


enum class WritePreamble { No, Yes };

} // namespace

namespace detail {

bool encodeCp1250Into(const char16_t *p, const char16_t *end, char *&out)
{
    while (p != end) {
        if (end - p >= Block && isAsciiBlock(p)) {
            narrowBlock(p, out);
            p += Block;
            out += Block;
            continue;
        }
        for (const char16_t *stop = p + std::min<qsizetype>(Block, end - p); p != stop; ++p) {
            const char16_t unit = *p;
            if (unit < 0x80)
                *out++ = char(unit);
            else if (unit <= cp1250::maxCodePoint && cp1250::fromUnicode[unit] != 0)
                *out++ = char(cp1250::fromUnicode[unit]);
            else
                return false;
        }
    }
    return true;
}

namespace {

inline void putCodePoint(char32_t codePoint, char *&out)
{
    if (codePoint < 0x80) {
        *out++ = char(codePoint);
    } else if (codePoint < 0x800) {
        *out++ = char(0xC0 | codePoint >> 6);
        *out++ = char(0x80 | (codePoint & 0x3F));
    } else if (codePoint < 0x10000) {
        *out++ = char(0xE0 | codePoint >> 12);
        *out++ = char(0x80 | (codePoint >> 6 & 0x3F));
        *out++ = char(0x80 | (codePoint & 0x3F));
    } else {
        *out++ = char(0xF0 | codePoint >> 18);
        *out++ = char(0x80 | (codePoint >> 12 & 0x3F));
        *out++ = char(0x80 | (codePoint >> 6 & 0x3F));
        *out++ = char(0x80 | (codePoint & 0x3F));
    }
}

} // namespace

// An unpaired surrogate has no UTF-8 form; it is written as U+FFFD REPLACEMENT CHARACTER
// so that the file stays valid UTF-8 and can be read back (the surrogate itself is lost).
// Surrogates only reach here from text that came from a UTF-16 file; saving such text as
// UTF-16 keeps them.
void encodeUtf8Into(const char16_t *p, const char16_t *end, char *&out, char16_t &pending)
{
    if (pending != 0 && p != end) {
        if (*p >= 0xDC00 && *p <= 0xDFFF)
            putCodePoint(0x10000 + ((char32_t(pending) - 0xD800) << 10) + (*p++ - 0xDC00), out);
        else
            putCodePoint(0xFFFD, out);
        pending = 0;
    }
    while (p != end) {
        if (end - p >= Block && isAsciiBlock(p)) {
            narrowBlock(p, out);
            p += Block;
            out += Block;
            continue;
        }
        // A pair of surrogates may run on past the block.
        for (const char16_t *stop = p + std::min<qsizetype>(Block, end - p); p < stop;) {
            char32_t codePoint = *p++;
            if (codePoint >= 0xD800 && codePoint <= 0xDFFF) {
                if (codePoint <= 0xDBFF && p == end) {
                    pending = char16_t(codePoint); // its partner may start the next piece
                    return;
                }
                if (codePoint <= 0xDBFF && *p >= 0xDC00 && *p <= 0xDFFF)
                    codePoint = 0x10000 + ((codePoint - 0xD800) << 10) + (*p++ - 0xDC00);
                else
                    codePoint = 0xFFFD;
            }
            putCodePoint(codePoint, out);
        }
    }
}

void finishUtf8(char *&out, char16_t &pending)
{
    if (pending != 0)
        putCodePoint(0xFFFD, out);
    pending = 0;
}

void encodeUtf16Into(const char16_t *p, const char16_t *end, bool bigEndian, char *&out)
{
    if (bigEndian)
        qToBigEndian<quint16>(p, end - p, out);
    else
        qToLittleEndian<quint16>(p, end - p, out);
    out += 2 * (end - p);
}

} // namespace detail

namespace {

// The text in windows-1250, or nullopt when a character has no byte there or the bytes
// would read back as another encoding.
std::optional<QByteArray> encodeCp1250(const QString &text)
{
    QByteArray bytes(text.size(), Qt::Uninitialized);
    adviseHugePages(bytes.data(), bytes.size());
    const auto *p = reinterpret_cast<const char16_t *>(text.constData());
    char *out = bytes.data();
    if (!detail::encodeCp1250Into(p, p + text.size(), out))
        return std::nullopt;
    detail::Cp1250ReadBack readBack;
    readBack.add(bytes);
    if (!readBack.readsBack())
        return std::nullopt;
    return bytes;
}

// UTF-8, with its preamble or without.
QByteArray encodeUtf8(const QString &text, WritePreamble withPreamble)
{
    const QByteArrayView bom = withPreamble == WritePreamble::Yes ? preamble(Encoding::Utf8) : QByteArrayView();
    QByteArray bytes(bom.size() + 3 * text.size(), Qt::Uninitialized);
    adviseHugePages(bytes.data(), bytes.size());
    if (!bom.isEmpty())
        std::memcpy(bytes.data(), bom.data(), bom.size());
    char *out = bytes.data() + bom.size();
    const auto *p = reinterpret_cast<const char16_t *>(text.constData());
    char16_t pending = 0;
    detail::encodeUtf8Into(p, p + text.size(), out, pending);
    detail::finishUtf8(out, pending);
    bytes.truncate(out - bytes.constData());
    return bytes;
}

template <bool BigEndian>
QByteArray encodeUtf16(const QString &text)
{
    const QByteArrayView bom = preamble(BigEndian ? Encoding::Utf16BE : Encoding::Utf16LE);
    QByteArray bytes(bom.size() + 2 * text.size(), Qt::Uninitialized);
    adviseHugePages(bytes.data(), bytes.size());
    std::memcpy(bytes.data(), bom.data(), bom.size());
    char *out = bytes.data() + bom.size();
    const auto *p = reinterpret_cast<const char16_t *>(text.constData());
    detail::encodeUtf16Into(p, p + text.size(), BigEndian, out);
    return bytes;
}

} // namespace

QByteArray encode(const QString &text, Encoding encoding)
{
    switch (encoding) {
    case Encoding::SystemDefault:
        if (auto bytes = encodeCp1250(text))
            return std::move(*bytes);
        // Never lose characters silently, nor have them read back as others.
        return encodeUtf8(text, WritePreamble::Yes);
    case Encoding::Utf8:
        return encodeUtf8(text, WritePreamble::Yes);
    case Encoding::Utf8NoPreamble:
        // A leading U+FEFF written bare would read back as a preamble, and the character
        // would be gone: such text is saved with a preamble in front of it.
        return encodeUtf8(text, text.startsWith(u'\uFEFF') ? WritePreamble::Yes : WritePreamble::No);
    case Encoding::Utf16LE:
        return encodeUtf16<false>(text);
    case Encoding::Utf16BE:
        return encodeUtf16<true>(text);
    }
    return {};
}

} // namespace textfile
