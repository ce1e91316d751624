#include "textfile/TextFile.h"

#include "fileio/WholeFile.h"
#include "textfile/Decoders.h"

#include <algorithm>
#include <cstring>

namespace textfile {

namespace {

constexpr QByteArrayView Utf8Preamble("\xEF\xBB\xBF", 3);
constexpr QByteArrayView Utf16LEPreamble("\xFF\xFE", 2);
constexpr QByteArrayView Utf16BEPreamble("\xFE\xFF", 2);

std::unexpected<Error> failure(ErrorKind kind, const fileio::Error &error)
{
    return std::unexpected(Error{kind, error.detail});
}

} // namespace

Encoding preambleEncoding(QByteArrayView bytes)
{
    if (bytes.startsWith(Utf8Preamble))
        return Encoding::Utf8;
    if (bytes.startsWith(Utf16LEPreamble))
        return Encoding::Utf16LE;
    if (bytes.startsWith(Utf16BEPreamble))
        return Encoding::Utf16BE;
    return Encoding::SystemDefault;
}

Encoding detectEncoding(QByteArrayView bytes)
{
    const Encoding announced = preambleEncoding(bytes);
    if (announced != Encoding::SystemDefault)
        return announced;
    return detail::isUtf8BeyondAscii(bytes) ? Encoding::Utf8NoPreamble : Encoding::SystemDefault;
}

QByteArrayView preamble(Encoding encoding)
{
    switch (encoding) {
    case Encoding::Utf8:
        return Utf8Preamble;
    case Encoding::Utf16LE:
        return Utf16LEPreamble;
    case Encoding::Utf16BE:
        return Utf16BEPreamble;
    case Encoding::SystemDefault:
    case Encoding::Utf8NoPreamble:
        break;
    }
    return {};
}

qint64 fewestUnits(Encoding encoding, qint64 bodyBytes)
{
    switch (encoding) {
    case Encoding::SystemDefault:
        return bodyBytes; // every byte is one character
    case Encoding::Utf8:
    case Encoding::Utf8NoPreamble:
        // Valid UTF-8 spends at most three bytes on a unit: one to three bytes make one
        // unit, four make two. Line breaks only add units.
        return (bodyBytes + 2) / 3;
    case Encoding::Utf16LE:
    case Encoding::Utf16BE:
        return bodyBytes / 2; // an odd last byte is dropped
    }
    return 0;
}

namespace {

// Feeds the decoder from the file until its end. buffer holds filled bytes already read.
std::expected<detail::BodyDecoder::Status, fileio::Error>
decodeRest(fileio::InputFile &file, detail::BodyDecoder &decoder, QByteArray &buffer, qsizetype filled)
{
    for (;;) {
        const auto got = file.read(buffer.data() + filled, buffer.size() - filled);
        if (!got)
            return std::unexpected(got.error());
        filled += *got;
        const bool last = filled < buffer.size(); // read() fills the buffer unless at the end
        qsizetype taken = 0;
        const auto status = decoder.feed(QByteArrayView(buffer.constData(), filled), last, taken);
        if (status != detail::BodyDecoder::Status::Ok || last)
            return status;
        std::memmove(buffer.data(), buffer.constData() + taken, size_t(filled - taken));
        filled -= taken;
    }
}

} // namespace

namespace detail {

std::expected<OpenedText, Error> openText(const QString &path, qsizetype maxUnits)
{
    auto file = fileio::InputFile::open(path);
    if (!file)
        return failure(ErrorKind::CannotOpen, file.error());
    char head[3];
    const auto headBytes = file->read(head, sizeof head);
    if (!headBytes)
        return failure(ErrorKind::CannotOpen, headBytes.error());
    const Encoding announced = preambleEncoding(QByteArrayView(head, *headBytes));
    const qsizetype skip = preamble(announced).size();
    const std::optional<qint64> bodyBytes =
        file->size() ? std::optional(std::max<qint64>(*file->size() - skip, 0)) : std::nullopt;
    const Encoding fewestBy = announced == Encoding::SystemDefault ? Encoding::Utf8NoPreamble : announced;
    if (bodyBytes && fewestUnits(fewestBy, *bodyBytes) > maxUnits)
        return std::unexpected(Error{ErrorKind::TooLong, {}});
    return OpenedText{std::move(*file), announced, QByteArray(head + skip, *headBytes - skip), bodyBytes};
}

} // namespace detail

std::expected<Decoded, Error> readTextFile(const QString &path, qsizetype maxUnits)
{
    auto opened = detail::openText(path, maxUnits);
    if (!opened)
        return std::unexpected(opened.error());
    fileio::InputFile &file = opened->file;
    const Encoding announced = opened->announced;
    const bool detect = announced == Encoding::SystemDefault;
    const std::optional<qint64> bodyBytes = opened->bodyBytes;

    // Read and decoded a piece at a time: only the text is ever held whole. A piece one
    // byte longer than a small file sees its end in one read.
    const qint64 expectedBytes = bodyBytes.value_or(0);
    auto decoder = detect ? detail::BodyDecoder::detecting(maxUnits, expectedBytes)
                          : detail::BodyDecoder(announced, maxUnits, expectedBytes);
    const qsizetype pieceBytes =
        bodyBytes ? qsizetype(std::clamp<qint64>(*bodyBytes + 1, 16, detail::PieceBytes))
                  : detail::PieceBytes;
    QByteArray buffer(pieceBytes, Qt::Uninitialized);
    const qsizetype filled = opened->start.size();
    std::memcpy(buffer.data(), opened->start.constData(), size_t(filled));
    auto status = decodeRest(file, decoder, buffer, filled);
    if (status && *status == detail::BodyDecoder::Status::NotUtf8) {
        // UTF-8 beyond ASCII up to here, then a byte that is not: windows-1250 after
        // all, from the start. The text so far goes before the new one is made.
        decoder.take();
        decoder =  detail::BodyDecoder(Encoding::SystemDefault, maxUnits, expectedBytes);
        if (const auto rewound = file.rewind(); !rewound)
            return failure(ErrorKind::CannotOpen, rewound.error());
        status = decodeRest(file, decoder, buffer, 0);
    }
    if (!status)
        return failure(ErrorKind::CannotOpen, status.error());
    switch (*status) {
    case detail::BodyDecoder::Status::Ok:
        break;
    case detail::BodyDecoder::Status::InvalidUtf8:
        return std::unexpected(Error{ErrorKind::InvalidUtf8, {}});
    case detail::BodyDecoder::Status::TooLong:
        return std::unexpected(Error{ErrorKind::TooLong, {}});
    case detail::BodyDecoder::Status::NotUtf8: // only from the first, detecting decoder
        break;
    }
    const Encoding encoding = decoder.encoding();
    return Decoded{encoding, decoder.take()};
}

std::expected<void, Error> writeTextFile(const QString &path, const QString &text,
                                         Encoding encoding)
{
    const auto written = fileio::writeWholeFile(path, encode(text, encoding));
    if (!written)
        return failure(ErrorKind::CannotCreate, written.error());
    return {};
}

} // namespace textfile
