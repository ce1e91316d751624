#pragma once

#include "picture/metafile/GdiConstants.h"

#include <QPointF>
#include <QTransform>

// How a device context maps logical coordinates onto the device: the map mode, the
// window and viewport, and the world transform before them.
namespace picture::metafile::detail {

// The setters leave the mapping as it was for what the device refuses: an unknown
// mode, an extent of zero, a transform that is not finite or cannot be inverted.
struct Mapping {
    quint32 mode = gdi::MM_TEXT;
    QPointF windowOrg{0, 0};
    QPointF windowExt{1, 1};
    QPointF viewportOrg{0, 0};
    QPointF viewportExt{1, 1};
    QTransform world;

    void setMode(quint32 mapMode);
    void setWindowExt(QPointF extent);
    void setViewportExt(QPointF extent);
    void scaleWindowExt(double xNum, double xDenom, double yNum, double yDenom);
    void scaleViewportExt(double xNum, double xDenom, double yNum, double yDenom);
    // False when the transform is refused.
    bool setWorld(const QTransform &transform);
    // Combines the transform with the world transform as an MWT_ mode says; false when
    // the mode is unknown or the result refused.
    bool modifyWorld(const QTransform &transform, quint32 how);
};

// The transform from logical coordinates to device pixels. The metric modes count
// millimetres of the reference device, devicePixelsPerMm of its pixels each, with the
// y axis pointing up.
QTransform logicalToDevice(const Mapping &mapping, QPointF devicePixelsPerMm);

// Whether every entry of the transform is finite and no larger than MaxTransformEntry.
bool finite(const QTransform &transform);

// How much the transform scales lengths, on average over directions.
double linearScale(const QTransform &transform);

} // namespace picture::metafile::detail
