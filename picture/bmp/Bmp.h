#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QImage>

#include "picture/Refusal.h"

#include <expected>
#include <optional>

// The Windows BMP format: a strict decoder (file and bare DIB) and a writer.
namespace picture::bmp {

// Decodes a whole .bmp file; for anything that is not a valid bitmap, why it is not. Uncompressed
// pictures of up to 8 bits per pixel come as Format_Indexed8 with a 256-colour table,
// all others as (A)RGB32.
std::expected<QImage, Refusal> decodeFile(QByteArrayView file);

// Decodes a DIB whose info header (and colour table) and pixel bits are held apart,
// as metafile records carry them.
std::expected<QImage, Refusal> decodeDib(QByteArrayView infoAndPalette, QByteArrayView bits);

// Decodes a packed DIB: info header, colour table and bits back to back.
std::expected<QImage, Refusal> decodePackedDib(QByteArrayView packed);

// Whether a DIB header describes a picture stored bottom-up; false when unreadable.
bool dibIsBottomUp(QByteArrayView header);
// The number of rows a DIB header describes; 0 when unreadable.
qint64 dibRows(QByteArrayView header);
// The number of pixels decoding a DIB of this header would allocate, before any check of
// its other fields; 0 when unreadable, not positive, or past what the decoder takes.
qint64 dibPixels(QByteArrayView header);

// A DIB that holds only 'scans' rows from row 'firstScan' on (counted from the
// picture's origin corner), as DIB-bits records carry strips of a picture. The image
// holds just those rows; top is the strip's first row counted from the top of the
// whole picture.
struct DibStrip {
    QImage image;
    qint64 top = 0;
};
std::expected<DibStrip, Refusal> decodeDibStrip(QByteArrayView header, QByteArrayView bits, quint32 firstScan,
                                       quint32 scans);

// A Windows BMP file for the image: 8 bpp when it has at most 256 colours, else 24 bpp;
// 32 bpp with an alpha mask when any pixel is not opaque. Empty for a null image or one
// too large for the format's 32-bit sizes.
QByteArray encodeFile(const QImage &image);

} // namespace picture::bmp
