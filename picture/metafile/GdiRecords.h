#pragma once

#include "picture/metafile/Gdi.h"
#include "picture/metafile/RecordReader.h"

#include <QByteArrayView>
#include <QImage>

#include <functional>
#include <optional>

// What the records of both metafile kinds mean: logical objects, the source rows of
// DIBs, and the records whose parameters differ only in width and order.
namespace picture::metafile::detail {

// A LOGPEN: style, width (a point whose x counts), colour.
std::optional<Pen> readLogPen(RecordReader &r);
// A LOGBRUSH: style, colour, hatch.
std::optional<Brush> readLogBrush(RecordReader &r);
// A brush of the picture; a plain black brush for a null picture.
Brush patternBrush(const QImage &pattern);
// A LOGFONT: numbers of the kind's width; the face in UTF-16 (enhanced) or in the
// font's own character set (Windows metafiles).
std::optional<Font> readLogFont(RecordReader &r);

// The source rectangle of a record that counts DIB rows from the bottom of a
// bottom-up picture, in rows from the top.
QRectF dibSourceFromTop(QByteArrayView dibHeader, const QRectF &source);

// Plays the document's records up to its end-of-file record: those whose meaning both
// kinds share here, the others through playOwn, each reader standing after the
// record's header.
// A filter, when given, sees each record (its bytes, header included) first and says
// whether it took the record itself.
using RecordPlayer = void (*)(Gdi &gdi, quint32 type, RecordReader &r);
using RecordFilter = std::function<bool(quint32 type, QByteArrayView record)>;
void playRecords(const Document &document, Gdi &gdi, RecordPlayer playOwn, const RecordFilter &filter = {});

} // namespace picture::metafile::detail
