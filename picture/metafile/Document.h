#pragma once

#include "picture/metafile/Metafile.h"

#include <QByteArray>
#include <QRect>
#include <QSizeF>

#include <vector>

namespace picture::metafile {

// A record whose framing was checked at parse: offset and size lie inside the file.
struct RecordSpan {
    qsizetype offset = 0;
    qsizetype size = 0; // bytes, header included
    quint32 type = 0;   // EMF record type, or WMF record function
};

class Document {
public:
    enum class Kind { Enhanced, Placeable };

    Kind kind = Kind::Enhanced;
    QByteArray bytes;
    std::vector<RecordSpan> records; // up to and including the end-of-file record

    // Enhanced metafile header.
    QRect bounds;             // rclBounds, device pixels, inclusive
    QRect frame;              // rclFrame, 0.01 mm, inclusive
    QSize deviceSize;         // szlDevice, pixels of the reference device
    QSizeF deviceMillimetres; // szlMicrometres / 1000 when present, else szlMillimeters
    quint32 handleCount = 0;

    // Placeable Windows metafile header.
    QRect box;            // bounding box in metafile units
    int unitsPerInch = 0;
    quint16 objectCount = 0;
};

} // namespace picture::metafile
