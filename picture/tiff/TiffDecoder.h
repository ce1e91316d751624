#pragma once

#include "picture/Refusal.h"

#include <QByteArrayView>
#include <QImage>

#include <expected>
#include <optional>

namespace picture::tiff {

// What one picture may cost the decoder before it allocates anything.
struct Budget {
    qint64 maxPixels;     // of the first page, as stored
    qint64 maxBlockBytes; // one decoded strip, tile or row, and any single allocation of libtiff
};

// Whether the bytes begin as a TIFF does: classic or BigTIFF, either byte order.
bool looksLikeTiff(QByteArrayView bytes);

// The first page of a TIFF, decoded by libtiff from memory, in 8 bits a sample with its
// orientation applied. On failure why, where the decoder knows better than "libtiff
// said no" (then nullopt); nothing libtiff says is printed.
std::expected<QImage, std::optional<Refusal>> decodeFirstPage(QByteArrayView bytes, const Budget &budget);

} // namespace picture::tiff
