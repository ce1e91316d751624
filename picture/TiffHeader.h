#pragma once

#include "picture/Refusal.h"

#include <QByteArrayView>
#include <QtGlobal>

#include <expected>

namespace picture {

struct TiffPageSize {
    qint64 width = 0;
    qint64 height = 0;
};

// The width and height that a TIFF (classic or BigTIFF, either byte order) states in its
// first directory; when the bytes are not a TIFF or the directory cannot be read far
// enough to tell, why not.
std::expected<TiffPageSize, Refusal> tiffFirstPageSize(QByteArrayView file);

} // namespace picture
