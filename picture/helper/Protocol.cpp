/*
 * Encodes and decodes the framed messages that carry a picture request to a helper and its answer
 * back. A frame is a magic number, a version and a body length, then the body. frameBodyLength
 * checks a head against a size limit and yields the length of the body, which decodeRequest or
 * decodeAnswer takes without its head. Reader and writer must list the same fields in the same
 * order, since nothing in the body names them. An answer is also checked against the request it
 * belongs to.
 */
#include "picture/helper/Protocol.h"

#include "picture/PictureData.h"

#include <QtEndian>

#include <bit>
#include <cmath>
#include <cstring>

namespace picture::helper {

namespace {

// A font's description is a family name and a dozen numbers.
constexpr qsizetype MaxFontText = 4096;
constexpr qsizetype MaxDetailText = 4096;
constexpr qint64 MaxBytesPerPixel = 8;
// With both sides at this limit, width * height * MaxBytesPerPixel is 2^51, which still fits in a
// qint64.
constexpr int MaxPictureSide = 1 << 24;
constexpr int MaxColours = 256;
// Room for the numbers around the images.
constexpr qint64 HeadRoom = 64 * 1024;

enum class Status : quint32 { Served = 0, Refused = 1 };

// Appends little-endian numbers and byte runs.
class Writer {
public:
    explicit Writer(QByteArray &out) : m_out(out) {}
    void u32(quint32 value)
    {
        const quint32 le = qToLittleEndian(value);
        m_out.append(reinterpret_cast<const char *>(&le), sizeof le);
    }
    void i32(qint32 value) { u32(quint32(value)); }
    void u64(quint64 value)
    {
        const quint64 le = qToLittleEndian(value);
        m_out.append(reinterpret_cast<const char *>(&le), sizeof le);
    }
    // The exact bits travel, so decodeAnswer can compare the ratio with the requested one for
    // equality.
    void f64(double value) { u64(std::bit_cast<quint64>(value)); }
    // A 64-bit length goes before the bytes, so a run of 3 takes 11.
    void bytes(QByteArrayView bytes)
    {
        u64(quint64(bytes.size()));
        m_out.append(bytes);
    }

private:
    QByteArray &m_out;
};

// Reads little-endian numbers and byte runs; once anything runs past the end, every
// later read fails too.
class Cursor {
public:
    explicit Cursor(QByteArrayView in) : m_in(in) {}
    bool ok() const { return m_ok; }
    // False after any failed read as well, so one call proves that the body was neither too short
    // nor too long.
    bool atEnd() const { return m_ok && m_at == m_in.size(); }
    qsizetype left() const { return m_in.size() - m_at; }

    // Gives 0 on failure, which lets callers read several fields in a row and test ok() once
    // before using them.
    quint32 u32()
    {
        quint32 value = 0;
        take(&value, sizeof value);
        return qFromLittleEndian(value);
    }
    qint32 i32() { return qint32(u32()); }
    quint64 u64()
    {
        quint64 value = 0;
        take(&value, sizeof value);
        return qFromLittleEndian(value);
    }
    double f64() { return std::bit_cast<double>(u64()); }
    // A run of bytes no longer than most; an empty view on failure.
    QByteArrayView bytes(qint64 most)
    {
        const quint64 size = u64();
        // Sizes are compared unsigned, so a huge length cannot turn negative and pass. The limit
        // itself must not be negative.
        if (!m_ok || size > quint64(most) || size > quint64(left())) {
            m_ok = false;
            return {};
        }
        const QByteArrayView run = m_in.sliced(m_at, qsizetype(size));
        m_at += qsizetype(size);
        return run;
    }
    void fail() { m_ok = false; }

private:
    void take(void *into, qsizetype size)
    {
        if (!m_ok || left() < size) {
            m_ok = false;
            return;
        }
        std::memcpy(into, m_in.data() + m_at, size_t(size));
        m_at += size;
    }

    QByteArrayView m_in;
    qsizetype m_at = 0;
    bool m_ok = true;
};

// Accepts values up to Tiff, so a kind added after it would be refused until this bound moves.
bool isKind(quint32 value)
{
    return value <= quint32(Kind::Tiff);
}

bool isOperation(quint32 value)
{
    return value <= quint32(Operation::Save);
}

// The length counts the body only. It sits 8 bytes in, after magic and version, where encodeAnswer
// later fills it in.
void putFrameHead(QByteArray &out, quint32 magic, qint64 bodyLength)
{
    Writer w(out);
    w.u32(magic);
    w.u32(ProtocolVersion);
    w.u64(quint64(bodyLength));
}

void putImage(Writer &w, const QImage &image)
{
    w.u32(image.isNull() ? 0 : 1);
    if (image.isNull())
        return;
    w.u32(quint32(image.format()));
    w.i32(image.width());
    w.i32(image.height());
    w.i32(image.dotsPerMeterX());
    w.i32(image.dotsPerMeterY());
    w.f64(image.devicePixelRatio());
    const QList<QRgb> colours = image.colorTable();
    w.u32(quint32(colours.size()));
    for (QRgb colour : colours)
        w.u32(colour);
    // Whole rows are sent, including the padding at the end of each.
    w.bytes(QByteArrayView(reinterpret_cast<const char *>(image.constBits()), image.sizeInBytes()));
}

// An image as putImage wrote it, within most pixels; nullopt when malformed. A null
// image when none was sent.
std::optional<QImage> takeImage(Cursor &c, qint64 mostPixels)
{
    const quint32 present = c.u32();
    if (!c.ok() || present > 1)
        return std::nullopt;
    if (present == 0)
        return QImage();
    const quint32 format = c.u32();
    const qint32 width = c.i32();
    const qint32 height = c.i32();
    const qint32 dpmX = c.i32();
    const qint32 dpmY = c.i32();
    const double ratio = c.f64();
    const quint32 colours = c.u32();
    // The colour count is bounded here, before the loop below trusts it, and the product is taken
    // in 64 bits because two valid sides can overflow an int.
    if (!c.ok() || format == QImage::Format_Invalid || format >= QImage::NImageFormats || width <= 0
        || height <= 0 || width > MaxPictureSide || height > MaxPictureSide
        || qint64(width) * height > mostPixels || colours > MaxColours || !std::isfinite(ratio) || ratio <= 0)
        return std::nullopt;
    QList<QRgb> table;
    for (quint32 i = 0; i < colours; ++i)
        table.append(c.u32());
    // The pixels must all be here before room is made for them.
    const qint64 needed = qint64(width) * height * MaxBytesPerPixel;
    const QByteArrayView bits = c.bytes(std::min<qint64>(needed, c.left()));
    if (!c.ok())
        return std::nullopt;
    QImage image(width, height, QImage::Format(format));
    // The size must match exactly, row padding included, or the copy below would read or write out
    // of bounds.
    if (image.isNull() || image.sizeInBytes() != bits.size())
        return std::nullopt;
    std::memcpy(image.bits(), bits.data(), size_t(bits.size()));
    if (!table.isEmpty())
        image.setColorTable(table);
    if (dpmX > 0)
        image.setDotsPerMeterX(dpmX);
    if (dpmY > 0)
        image.setDotsPerMeterY(dpmY);
    image.setDevicePixelRatio(ratio);
    return image;
}

// The request body up to and including the length of the file's bytes. With those bytes appended
// it reads back as one run in decodeRequest.
QByteArray requestBodyHead(const Request &request)
{
    QByteArray out;
    Writer w(out);
    w.u32(quint32(request.operation));
    w.u32(quint32(request.kind));
    w.i32(request.panel.width());
    w.i32(request.panel.height());
    w.f64(request.ratio);
    w.u32(request.background);
    w.u32(request.pen);
    const QByteArray font = request.font.toUtf8();
    w.bytes(font);
    w.u64(quint64(request.bytes.size())); // the file's bytes follow
    return out;
}

} // namespace

// Rounds to the nearest pixel: 101 x 50 at a ratio of 1.5 gives 152 x 75. Limits and checks on
// both sides go through here, so they agree on the size.
QSize panelPixels(const Request &request)
{
    return (QSizeF(request.panel) * request.ratio).toSize();
}

// The kind is not known until the body is read, so the limit is that of the kind with the largest
// files.
qint64 maxRequestBody()
{
    qint64 most = 0;
    for (Kind kind : {Kind::Bitmap, Kind::Icon, Kind::Metafile, Kind::Tiff})
        most = std::max(most, maxFileSize(kind));
    return most + HeadRoom;
}

qint64 maxAnswerBody(const Request &request)
{
    if (request.operation == Operation::Save)
        return maxSavedSize(request.kind) + HeadRoom;
    const QSize pixels = panelPixels(request);
    // Four bytes a pixel, as decodeAnswer accepts only RGB32 panels: 800 x 600 gives 1,920,000
    // bytes plus the head room.
    const qint64 panel = pixels.isEmpty() ? 0 : qint64(pixels.width()) * pixels.height() * 4;
    return panel + HeadRoom;
}

std::optional<qint64> frameBodyLength(QByteArrayView head, quint32 magic, qint64 maxBody)
{
    Cursor c(head);
    const quint32 seen = c.u32();
    const quint32 version = c.u32();
    const quint64 length = c.u64();
    // The length is tested while still unsigned, so one with the top bit set is refused before it
    // becomes a qint64.
    if (!c.ok() || seen != magic || version != ProtocolVersion || length > quint64(maxBody))
        return std::nullopt;
    return qint64(length);
}

QByteArray requestHead(const Request &request)
{
    const QByteArray body = requestBodyHead(request);
    QByteArray out;
    // The length already includes the file's bytes, though they are not appended here; the caller
    // must send them straight after, as encodeRequest does.
    putFrameHead(out, RequestMagic, body.size() + request.bytes.size());
    out.append(body);
    return out;
}

QByteArray encodeRequest(const Request &request)
{
    return requestHead(request) + request.bytes;
}

std::optional<Request> decodeRequest(QByteArrayView body)
{
    Cursor c(body);
    Request r;
    const quint32 operation = c.u32();
    const quint32 kind = c.u32();
    const qint32 width = c.i32();
    const qint32 height = c.i32();
    r.ratio = c.f64();
    r.background = c.u32();
    r.pen = c.u32();
    const QByteArrayView font = c.bytes(MaxFontText);
    const QByteArrayView bytes = c.bytes(maxRequestBody());
    // The raw numbers are checked before they are cast to enums or stored as a size.
    if (!c.atEnd() || !isOperation(operation) || !isKind(kind) || width < 0 || height < 0 || width > MaxPanelSide || height > MaxPanelSide
        || !std::isfinite(r.ratio) || r.ratio <= 0 || r.ratio > 16)
        return std::nullopt;
    r.operation = Operation(operation);
    r.kind = Kind(kind);
    r.panel = QSize(width, height);
    // A panel within the limit can still exceed it once scaled, so the pixel size is checked too.
    // This needs panel and ratio already set.
    const QSize pixels = panelPixels(r);
    if (pixels.width() > MaxPanelSide || pixels.height() > MaxPanelSide)
        return std::nullopt;
    r.font = QString::fromUtf8(font);
    // A copy, so the request does not depend on the buffer behind body.
    r.bytes = bytes.toByteArray();
    return r;
}

QByteArray encodeAnswer(const Answer &answer)
{
    // One buffer for head and body, made large enough at once: the pixels are most of it.
    QByteArray out;
    out.reserve(FrameHeadSize + 4096
                + (answer ? answer->panel.sizeInBytes() + answer->saved.size() : 0));
    // The body length is not known yet; 0 holds its place until the end.
    putFrameHead(out, AnswerMagic, 0);
    Writer w(out);
    if (!answer) {
        const Error &error = answer.error();
        w.u32(quint32(Status::Refused));
        w.u32(quint32(error.kind));
        w.u32(error.reason ? 1 : 0);
        // Written even without a reason, to keep the layout fixed; the flag before it tells the
        // reader to ignore the value.
        w.u32(quint32(error.reason.value_or(Refusal::MalformedHeader)));
        // Cut in bytes after encoding, because decodeAnswer applies the same limit to bytes.
        w.bytes(error.detail.toUtf8().left(MaxDetailText));
    } else {
        w.u32(quint32(Status::Served));
        w.i32(answer->size.width());
        w.i32(answer->size.height());
        putImage(w, answer->panel);
        w.bytes(answer->saved);
    }
    const quint64 length = qToLittleEndian(quint64(out.size() - FrameHeadSize));
    std::memcpy(out.data() + 8, &length, sizeof length);
    return out;
}

// nullopt means the answer is malformed or does not fit the request. A well-formed refusal is a
// decoded Answer that holds an error.
std::optional<Answer> decodeAnswer(QByteArrayView body, const Request &askedFor)
{
    Cursor c(body);
    const quint32 status = c.u32();
    if (!c.ok())
        return std::nullopt;
    if (status == quint32(Status::Refused)) {
        const quint32 kind = c.u32();
        const quint32 hasReason = c.u32();
        const quint32 reason = c.u32();
        (void)c.bytes(MaxDetailText);
        if (!c.atEnd() || hasReason > 1 || reason > quint32(Refusal::TooMuchWork))
            return std::nullopt;
        // Only the refusals a helper can give: the kind's own, or too much work. The
        // text is the program's own, not the helper's.
        const std::optional<Refusal> why = hasReason ? std::optional(Refusal(reason)) : std::nullopt;
        if (kind == quint32(ErrorKind::TooMuchWork))
            return Answer(std::unexpected(tooMuchWork()));
        // The error is rebuilt from the kind that was asked for, and the kind received must match
        // it.
        const Error own = invalidPicture(askedFor.kind, why);
        if (kind != quint32(own.kind))
            return std::nullopt;
        return Answer(std::unexpected(own));
    }
    if (status != quint32(Status::Served))
        return std::nullopt;
    Served served;
    const qint32 width = c.i32();
    const qint32 height = c.i32();
    if (!c.ok() || width < 0 || height < 0)
        return std::nullopt;
    served.size = QSize(width, height);
    const bool drawing = askedFor.operation == Operation::Draw;
    const QSize pixels = drawing ? panelPixels(askedFor) : QSize();
    // A save leaves pixels at the invalid size -1 x -1. Without the clamp to 0 the product would
    // be 1 and allow a one-pixel image.
    auto panel = takeImage(c, qint64(std::max(0, pixels.width())) * std::max(0, pixels.height()));
    // A drawing must come with no saved bytes: a limit of 0 fails on any other length.
    const QByteArrayView saved = c.bytes(drawing ? 0 : maxSavedSize(askedFor.kind));
    if (!panel || !c.atEnd())
        return std::nullopt;
    // An image is required exactly when the request has pixels to draw, so a save must carry none.
    if (pixels.isEmpty() != panel->isNull())
        return std::nullopt;
    if (!panel->isNull()
        && (panel->size() != pixels || panel->format() != QImage::Format_RGB32
            || panel->devicePixelRatio() != askedFor.ratio))
        return std::nullopt;
    served.panel = std::move(*panel);
    served.saved = saved.toByteArray();
    return Answer(std::move(served));
}

} // namespace picture::helper
