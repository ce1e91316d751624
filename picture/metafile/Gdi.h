#pragma once

#include "picture/metafile/Budgets.h"
#include "picture/metafile/DeviceContext.h"
#include "picture/metafile/GdiConstants.h"
#include "picture/metafile/ObjectTable.h"
#include "picture/metafile/Work.h"
#include "picture/bmp/Bmp.h"

#include <QColor>
#include <QImage>
#include <QPainterPath>
#include <QPointF>
#include <QRegion>
#include <QRectF>
#include <QString>
#include <QStringList>
#include <QTransform>

#include <optional>
#include <span>
#include <utility>

class QPainter;

// The graphics device context that both metafile kinds are played through, onto a
// QPainter. Its state is read through dc() and changed only through the setters below,
// which refuse what the device refuses and keep the painter's clip in step.
namespace picture::metafile::detail {

enum class Shape { Stroke, Fill, StrokeAndFill };

// A rectangle as a path, whichever way its corners were given.
QPainterPath rectPath(const QRectF &rect);

class Gdi {
public:
    // Drawing, or only counting what drawing would cost: every shape is built and
    // counted, none rasterised, no bitmap decoded and no clip combined.
    enum class Pass { Draw, Count };

    // deviceToTarget maps the metafile's device space onto the painter's target; the
    // play may spend maxWork (see Budgets.h).
    Gdi(QPainter &painter, const QTransform &deviceToTarget, const QRectF &target,
        QPointF devicePixelsPerMm, double maxWork, Pass pass = Pass::Draw);
    ~Gdi();

    bool counting() const { return m_pass == Pass::Count; }
    // Counts a record of these bytes; false once the budget is spent.
    bool countRecord(qsizetype bytes) { return m_work.record(double(bytes)); }
    // The bitmap of a DIB held as a header (with its colour table) and bits apart, or
    // packed, or a strip of its rows, decoded if the budget allows it; nothing when
    // it does not or the DIB is not valid. A counting play decodes nothing and gets a
    // pixel standing in for it.
    std::optional<QImage> dib(QByteArrayView header, QByteArrayView bits);
    std::optional<QImage> packedDib(QByteArrayView packed);
    std::optional<bmp::DibStrip> dibStrip(QByteArrayView header, QByteArrayView bits, quint32 firstScan,
                                          quint32 scans);

    const DeviceContext &dc() const { return m_dc; }
    // What the play has cost so far; once the budget is spent nothing more is drawn.
    const PlayCost &cost() const { return m_work.cost(); }
    ObjectTable &objects() { return m_objects; }
    // Keeps the strings text records draw, in drawing order, for takeTexts().
    void collectTexts() { m_collectTexts = true; }
    QStringList takeTexts() { return std::exchange(m_texts, {}); }

    void saveDc() { m_saved.save(m_dc); }
    void restoreDc(int which);

    // Selects an object of the table, or a stock object for a handle with STOCK_OBJECT
    // set; a region becomes the clip. Handles that name nothing change nothing.
    void selectObject(quint32 index);
    void selectStockObject(quint32 stock);

    // Modes.
    void setBackgroundMode(quint32 mode) { m_dc.opaqueBackground = mode == gdi::OPAQUE; }
    void setPolyFillMode(quint32 mode) { m_dc.fillRule = mode == gdi::WINDING ? Qt::WindingFill : Qt::OddEvenFill; }
    void setTextAlign(quint32 align) { m_dc.textAlign = align; }
    void setTextColor(const QColor &color) { m_dc.textColor = color; }
    void setBackgroundColor(const QColor &color) { m_dc.backgroundColor = color; }
    void setTextCharExtra(double extra) { m_dc.charExtra = extra; }
    void setArcDirection(quint32 direction) { m_dc.clockwiseArcs = direction == gdi::AD_CLOCKWISE; }

    // Mapping.
    void setMapMode(quint32 mode) { m_dc.mapping.setMode(mode); }
    void setWindowOrg(QPointF origin) { m_dc.mapping.windowOrg = origin; }
    void setViewportOrg(QPointF origin) { m_dc.mapping.viewportOrg = origin; }
    void setWindowExt(QPointF extent) { m_dc.mapping.setWindowExt(extent); }
    void setViewportExt(QPointF extent) { m_dc.mapping.setViewportExt(extent); }
    void scaleWindowExt(double xNum, double xDenom, double yNum, double yDenom)
    {
        m_dc.mapping.scaleWindowExt(xNum, xDenom, yNum, yDenom);
    }
    void scaleViewportExt(double xNum, double xDenom, double yNum, double yDenom)
    {
        m_dc.mapping.scaleViewportExt(xNum, xDenom, yNum, yDenom);
    }
    bool setWorldTransform(const QTransform &transform) { return m_dc.mapping.setWorld(transform); }
    bool modifyWorldTransform(const QTransform &transform, quint32 mode)
    {
        return m_dc.mapping.modifyWorld(transform, mode);
    }
    QTransform logicalToDevice() const { return detail::logicalToDevice(m_dc.mapping, m_pixelsPerMm); }

    // Clipping: rectangles in logical coordinates, regions in device coordinates.
    void intersectClipRect(const QRectF &rect);
    void excludeClipRect(const QRectF &rect);
    void offsetClip(QPointF logicalOffset);
    void selectClipRegion(const QPainterPath *deviceRegion, int mode);
    void selectClipPath(int mode);

    // Paths.
    void beginPath();
    void endPath() { m_dc.pathOpen = false; }
    void abortPath();
    void closeFigure();
    void fillPath(Shape shape);
    void widenPath();

    // Drawing, logical coordinates.
    void moveTo(QPointF point);
    void lineTo(QPointF point);
    void polyline(std::span<const QPointF> points);
    void polylineTo(std::span<const QPointF> points);
    void polyBezier(std::span<const QPointF> points);
    void polyBezierTo(std::span<const QPointF> points);
    void polygon(std::span<const QPointF> points);
    void polyPolygon(std::span<const QPointF> points, std::span<const quint32> counts);
    void polyPolyline(std::span<const QPointF> points, std::span<const quint32> counts);
    void rectangle(const QRectF &box);
    void roundRect(const QRectF &box, QSizeF corner);
    void ellipse(const QRectF &box);
    enum class ArcKind { Arc, ArcTo, Pie, Chord };
    void arc(ArcKind kind, const QRectF &box, QPointF start, QPointF end);
    void angleArc(QPointF centre, double radius, double startDegrees, double sweepDegrees);
    void setPixel(QPointF point, const QColor &color);
    void fillDeviceRegion(const QPainterPath &deviceRegion, const Brush &brush);
    void fillLogicalRegion(const QPainterPath &logicalRegion, const Brush &brush);

    // Text: 'advances' are logical units per code unit of text, or empty.
    void textOut(QPointF reference, const QString &text, std::span<const double> advances,
                 quint32 options, const std::optional<QRectF> &rect);

    // Raster operation of a DIB (or of the brush alone when image is null) onto a
    // logical rectangle; source in image pixels, top-left origin.
    void blit(const QImage &image, const QRectF &source, const QRectF &destination, quint32 rop);
    void alphaBlend(const QImage &image, const QRectF &source, const QRectF &destination,
                    int constantAlpha, bool perPixelAlpha);

    // EMF+ drawing, beside the device context (EmfPlusSurface.cpp): shapes in their
    // own coordinates, mapped onto the device by toDevice, clipped to a device path as
    // well as the target and counted against the play's budget as every shape is. A
    // clip is known by its generation: the painter's is set again only when it changed.
    struct PlusClip {
        const QPainterPath *device = nullptr; // none: the whole picture
        quint64 generation = 0;
    };
    void plusFill(const QPainterPath &path, const QTransform &toDevice, const QBrush &brush, const PlusClip &clip,
                  bool antialias);
    void plusStroke(const QPainterPath &path, const QTransform &toDevice, const QPen &pen, const PlusClip &clip,
                    bool antialias);
    // The source rectangle of an image (its pixels), mapped by toDevice.
    void plusImage(const QImage &image, const QRectF &source, const QTransform &toDevice, const PlusClip &clip,
                   bool smooth);
    // Where device coordinates mapped by toDevice land in device pixels of the target,
    // and how many pixels the target has.
    QTransform deviceToPixels(const QTransform &toDevice) const
    {
        return toDevice * deviceToPainter() * painterToPixels();
    }
    double targetArea() const { return targetPixels().width() * targetPixels().height(); }
    QRectF targetPixelRect() const { return targetPixels(); }
    // Whether the budget allows text drawn as outlines: 'outlined' outlines made by the
    // font engine, 'placed' glyphs placed and filled, covering these pixels (counted).
    bool plusGlyphsAffordable(double outlined, double placed, double pixels)
    {
        return m_work.outlinedGlyphs(outlined, placed, pixels);
    }
    // Whether the budget allows combining clip paths of these elements, testing these
    // pairs of edges in each of its path combinations (counted).
    bool plusClipAffordable(double elements, double pairs = 0, int combinations = 1)
    {
        return m_work.clip(elements, pairs, combinations);
    }
    // Counts work done elsewhere for this play (a metafile played inside it), and what
    // such work may still take.
    void spendWork(double work) { m_work.add(work); }
    double workLeft() const { return m_work.left(); }
    void noteText(const QString &text)
    {
        if (m_collectTexts)
            m_texts.append(text);
    }

private:
    void select(const Object &object);
    // Sets the painter's clip to an EMF+ clip; false past the budget or off the target.
    bool applyPlusClip(const PlusClip &clip);
    // Whether a shape mapped by toPainter stays within the coordinates drawn.
    bool plausibleOn(const QPainterPath &path, const QTransform &toPainter) const;
    QTransform logicalToTarget() const;
    QTransform deviceToPainter() const { return m_deviceToTarget * m_baseTransform; }
    void setClip(std::optional<QPainterPath> clip);
    // Sets the painter's clip if it changed; false past the budget.
    bool applyClip();
    QPainterPath everything() const;
    QPainterPath toDevice(const QPainterPath &logical) const;
    bool plausible(const QPainterPath &logical) const;
    // The one way shapes reach the painter: filled and stroked, or added to the open path.
    void draw(const QPainterPath &logical, Shape shape);
    // A piece added to the open path starts a figure of its own, or goes on with the
    // current one where it stands.
    enum class Figure { New, Continue };
    void addToPath(const QPainterPath &logical, Figure figure);
    // A piece drawn on from the current position: it goes on with the open path's
    // figure, or is stroked.
    void continueFigure(const QPainterPath &logical);
    QPainterPath arcPath(ArcKind kind, const QRectF &box, QPointF start, QPointF end) const;
    // Fills the path on the painter as its cost allows.
    void fillCounted(const QPainterPath &path, const QBrush &brush);
    // Strokes a device path on the painter as its cost allows; false past the budget.
    bool strokeCounted(const QPainterPath &device, const QPen &pen);
    // Whether the budget allows covering a logical rectangle (an image when patterned,
    // sampled when an image or a raster operation puts it down).
    bool coverCounted(const QRectF &logical, bool patterned, bool sampled = false);
    // Combines the clip with a region in device coordinates, as its mode says.
    void combineClip(const QPainterPath *region, int mode);
    // Whether the budget allows combining the clip with a region in this mode.
    bool clipAffordable(const QPainterPath *region, int mode);
    // The pairs of edges combining the clip with a region in this mode tests for crossings.
    double clipPairs(const ClipSize &current, const ClipSize &other, bool region, int mode) const;
    // What the clip, or a path in device coordinates, is made of (see ClipSize).
    ClipSize clipSize();
    ClipSize sizeOf(const QPainterPath &device) const;
    // Whether decoding a bitmap of this DIB header is affordable; counted.
    bool decodeAffordable(QByteArrayView header);
    // The painter's coordinates onto device pixels, and the target there.
    QTransform painterToPixels() const { return QTransform::fromScale(m_pixelRatio, m_pixelRatio); }
    QRectF targetPixels() const;
    // A path filled without antialiasing, as a region of device pixels.
    QRegion pixelRegion(const QPainterPath &path, const QTransform &toPixels) const;

    QPainter &m_painter;
    QTransform m_baseTransform;
    std::optional<QPainterPath> m_baseClip;
    QTransform m_deviceToTarget;
    QRectF m_target;
    QPointF m_pixelsPerMm;
    DeviceContext m_dc;
    SavedContexts m_saved;
    ObjectTable m_objects;
    bool m_collectTexts = false;
    QStringList m_texts;
    bool m_clipDirty = true;
    double m_pixelRatio = 1;
    quint64 m_plusClipGeneration = 0; // the EMF+ clip on the painter; 0: none
    Pass m_pass;
    Work m_work;
};

} // namespace picture::metafile::detail
