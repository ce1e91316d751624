#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QImage>

#include <optional>

// The Windows BMP format: a strict decoder (file and bare DIB) and a writer.
namespace picture::bmp {

// Decodes a whole .bmp file. nullopt for anything that is not a valid bitmap. Uncompressed
// pictures of up to 8 bits per pixel come as Format_Indexed8 with a 256-colour table,
// all others as (A)RGB32.
std::optional<QImage> decodeFile(QByteArrayView file);

// Decodes a DIB whose info header (and colour table) and pixel bits are held apart,
// as metafile records carry them. nullopt when invalid.
std::optional<QImage> decodeDib(QByteArrayView infoAndPalette, QByteArrayView bits);

// Decodes a packed DIB: info header, colour table and bits back to back.
std::optional<QImage> decodePackedDib(QByteArrayView packed);

// A Windows BMP file for the image: 8 bpp when it has at most 256 colours, else 24 bpp;
// 32 bpp with an alpha mask when any pixel is not opaque. Empty for a null image or one
// too large for the format's 32-bit sizes.
QByteArray encodeFile(const QImage &image);

} // namespace picture::bmp
