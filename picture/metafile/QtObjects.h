#pragma once

#include "picture/metafile/DeviceContext.h"

#include <QBrush>
#include <QFont>
#include <QPainterPath>
#include <QPen>
#include <QRectF>
#include <QTransform>

// The toolkit's pens, brushes and fonts for the device's, with the device's rules where
// the toolkit's differ.
namespace picture::metafile::detail {

// The pen that strokes deviceShape (device coordinates), deviceWidth device units wide,
// with the painter mapping the device through deviceToTarget onto target.
QPen makePen(const Pen &pen, const QPainterPath &deviceShape, double deviceWidth,
             const QTransform &deviceToTarget, const QRectF &target);

// The brush for a painter mapping logical coordinates through logicalToTarget; its
// pattern repeats in target pixels, as it would on the device.
QBrush makeBrush(const Brush &brush, const QTransform &logicalToTarget);

// The font, emPixels high on the target.
QFont makeFont(const Font &font, double emPixels);

} // namespace picture::metafile::detail
