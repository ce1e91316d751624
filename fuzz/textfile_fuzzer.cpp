// The text decoder on arbitrary bytes. The first byte chooses the encoding (or lets the
// preamble choose it, as reading a file does); the rest is the file's body.
//
// Checked for every input: line breaks come out as CR LF and nothing else; UTF-8 is
// refused exactly when Qt's own strict decoder finds an error, and otherwise both agree
// on the text; UTF-16 units pass through; what decodes, encodes back to bytes that
// decode to the same text, and the same bytes when saved in two pieces; the body cut in
// two pieces, as a file is read, decodes to the same text as the whole; without a
// preamble, the one-pass choice between UTF-8 and windows-1250 agrees with the rule
// stated on the whole bytes, wherever the cut falls; the check that opens a file,
// counting without decoding, agrees with the decoder.

#include "textfile/ByteCheck.h"
#include "textfile/LineBreakScan.h"
#include "textfile/Decoders.h"
#include "textfile/EncodedText.h"
#include "textfile/TextFile.h"

#include <QStringDecoder>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>

namespace {

using textfile::Encoding;

[[noreturn]] void fail(const char *what)
{
    std::fprintf(stderr, "fuzz: %s\n", what);
    std::abort();
}

// Any line break (CR LF, CR, LF) as CR LF: the rule, stated the slow way.
QString normalisedBreaks(QStringView text)
{
    QString out;
    out.reserve(text.size() * 2);
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == u'\r') {
            out += u"\r\n";
            if (i + 1 < text.size() && text[i + 1] == u'\n')
                ++i;
        } else if (text[i] == u'\n') {
            out += u"\r\n";
        } else {
            out += text[i];
        }
    }
    return out;
}

QString utf16Reference(QByteArrayView body, bool bigEndian)
{
    QString units;
    for (qsizetype i = 0; i + 1 < body.size(); i += 2) {
        const auto a = quint8(body[i]);
        const auto b = quint8(body[i + 1]);
        units += QChar(bigEndian ? char16_t(a << 8 | b) : char16_t(b << 8 | a));
    }
    return normalisedBreaks(units);
}

void checkBreaks(const QString &text)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == u'\r' && (i + 1 == text.size() || text[i + 1] != u'\n'))
            fail("a CR without its LF");
        if (text[i] == u'\n' && (i == 0 || text[i - 1] != u'\r'))
            fail("an LF without its CR");
    }
}

bool isUtf8(Encoding encoding)
{
    return encoding == Encoding::Utf8 || encoding == Encoding::Utf8NoPreamble;
}

void checkRoundTrip(const QString &text, Encoding encoding, qsizetype cut)
{
    const QByteArray file = textfile::encode(text, encoding);
    const Encoding found = textfile::detectEncoding(file);
    // Text windows-1250 cannot hold, or whose windows-1250 bytes would read back as
    // another encoding, is written as UTF-8 with a preamble, and so is text beginning
    // with U+FEFF written as UTF-8 without one; ASCII written as UTF-8 without a preamble
    // reads back as windows-1250. Nothing else reads back as another encoding.
    const bool fellBack = encoding == Encoding::SystemDefault && file == textfile::encode(text, Encoding::Utf8);
    const bool feffFirst = encoding == Encoding::Utf8NoPreamble && text.startsWith(u'\uFEFF');
    const bool ascii = encoding == Encoding::Utf8NoPreamble && found == Encoding::SystemDefault;
    if (encoding == Encoding::SystemDefault && found != encoding && !fellBack)
        fail("windows-1250 bytes read back as another encoding");
    if (feffFirst && file != textfile::encode(text, Encoding::Utf8))
        fail("a leading U+FEFF was written without a preamble before it");
    if (found != encoding && !fellBack && !feffFirst && !ascii)
        fail("written text reads back as another encoding");

    // Saved in two pieces, as the panel saves, the bytes are the same.
    const qsizetype at = cut % (text.size() + 1);
    const textfile::TextPiece pieces[] = {{QStringView(text).first(at), {}}, {QStringView(text).sliced(at), {}}};
    if (textfile::encodePieces(pieces, encoding) != file)
        fail("text saved in pieces differs from the text saved whole");
    const auto again = textfile::decode(QByteArrayView(file).sliced(textfile::preamble(found).size()), found);
    if (!again)
        fail("encoded text does not decode");
    // UTF-8 has no form for an unpaired surrogate: it comes back as U+FFFD.
    if ((isUtf8(found) || isUtf8(encoding)) && *again != text) {
        QString replaced = text;
        for (qsizetype i = 0; i < replaced.size(); ++i) {
            if (replaced[i].isHighSurrogate() && i + 1 < replaced.size() && replaced[i + 1].isLowSurrogate())
                ++i;
            else if (replaced[i].isSurrogate())
                replaced[i] = QChar::ReplacementCharacter;
        }
        if (*again != replaced)
            fail("text changed through encode and decode");
        return;
    }
    if (*again != text)
        fail("text changed through encode and decode");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size == 0)
        return 0;
    const QByteArrayView input(reinterpret_cast<const char *>(data) + 1, qsizetype(size - 1));
    Encoding encoding;
    QByteArrayView body = input;
    switch (data[0] % 6) {
    case 0: encoding = Encoding::SystemDefault; break;
    case 1: encoding = Encoding::Utf8; break;
    case 2: encoding = Encoding::Utf16LE; break;
    case 3: encoding = Encoding::Utf16BE; break;
    case 4: encoding = Encoding::Utf8NoPreamble; break;
    default: // as a file is read
        encoding = textfile::detectEncoding(input);
        body = input.sliced(textfile::preamble(encoding).size());
        break;
    }

    const auto text = textfile::decode(body, encoding);
    if (isUtf8(encoding)) {
        QStringDecoder strict(QStringConverter::Utf8,
                              QStringConverter::Flag::Stateless | QStringConverter::Flag::ConvertInitialBom);
        const QString reference = strict.decode(body);
        if (text.has_value() == strict.hasError())
            fail(text ? "accepted UTF-8 that Qt finds invalid" : "refused UTF-8 that Qt finds valid");
        if (text && *text != normalisedBreaks(reference))
            fail("UTF-8 decoded differently from Qt");
    } else if (!text) {
        fail("only UTF-8 may be refused");
    }
    if (encoding == Encoding::Utf16LE || encoding == Encoding::Utf16BE) {
        if (*text != utf16Reference(body, encoding == Encoding::Utf16BE))
            fail("UTF-16 decoded differently from its units");
    }
    if (encoding == Encoding::SystemDefault && text->size() < body.size())
        fail("windows-1250 lost characters");
    if (text) {
        checkBreaks(*text);
        checkRoundTrip(*text, encoding, qsizetype(data[size - 1]));
    }

    // The check that decides whether a file can be shown counts without decoding: the
    // same verdict, units and line breaks as the decoder, with AVX2 and without.
    for (const bool avx2 : {true, false}) {
        textfile::detail::allowAvx2(avx2);
        const auto *p = reinterpret_cast<const uchar *>(body.data());
        const auto count = textfile::detail::checkBytes(p, p + body.size(), encoding);
        textfile::detail::allowAvx2(true);
        if (count.has_value() != text.has_value())
            fail(text ? "the check refused what the decoder decodes" : "the check passed what the decoder refuses");
        if (text && count->units != text->size())
            fail("the check counted other units than the decoder made");
        if (text && count->breaks != text->count(QStringLiteral("\r\n")))
            fail("the check counted other line breaks than the decoder made");
    }

    // As a file is read: in two pieces, cut where the input's last byte says.
    if (body.size() > 1) {
        const qsizetype cut = qsizetype(data[size - 1]) % body.size();
        textfile::detail::BodyDecoder decoder(encoding, std::numeric_limits<qsizetype>::max() / 4, 0);
        qsizetype taken = 0;
        auto status = decoder.feed(body.first(cut), false, taken);
        if (status == textfile::detail::BodyDecoder::Status::Ok) {
            const QByteArray rest = body.sliced(taken).toByteArray();
            status = decoder.feed(rest, true, taken);
        }
        const bool ok = status == textfile::detail::BodyDecoder::Status::Ok;
        if (ok != text.has_value())
            fail("a cut changed whether the text decodes");
        if (ok && decoder.take() != *text)
            fail("a cut changed the text");
    }

    // Without a preamble, as the reader decides: in one pass, in two pieces.
    if (textfile::preambleEncoding(input) == Encoding::SystemDefault) {
        const Encoding detected = textfile::detectEncoding(input);
        const qsizetype cut = qsizetype(data[size - 1]) % (input.size() + 1);
        auto decoder = textfile::detail::BodyDecoder::detecting(std::numeric_limits<qsizetype>::max() / 4, 0);
        qsizetype taken = 0;
        auto status = decoder.feed(input.first(cut), false, taken);
        if (status == textfile::detail::BodyDecoder::Status::Ok) {
            const QByteArray rest = input.sliced(taken).toByteArray();
            status = decoder.feed(rest, true, taken);
        }
        if (status == textfile::detail::BodyDecoder::Status::NotUtf8) {
            if (detected != Encoding::SystemDefault)
                fail("the reader gave up on UTF-8 that the rule accepts");
        } else if (status != textfile::detail::BodyDecoder::Status::Ok) {
            fail("a file without a preamble was refused");
        } else if (decoder.encoding() != detected) {
            fail("the reader chose another encoding than the rule");
        } else if (decoder.take() != textfile::decode(input, detected)) {
            fail("the reader's text differs from the rule's");
        }
    }
    return 0;
}
