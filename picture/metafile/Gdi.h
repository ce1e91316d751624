#pragma once

#include "GdiConstants.h"

#include <QColor>
#include <QByteArrayView>
#include <QImage>
#include <QList>
#include <QPainterPath>
#include <QPointF>
#include <QRectF>
#include <QString>
#include <QStringList>
#include <QTransform>

#include <optional>
#include <utility>
#include <span>
#include <variant>
#include <vector>

class QPainter;
class QPen;
class QBrush;
class QFont;

// The graphics device context that both metafile kinds are played through: state,
// object table, coordinate mapping and the drawing primitives, onto a QPainter.
namespace picture::metafile::detail {

using namespace gdi;

struct Pen {
    quint32 style = PS_SOLID;
    double width = 0; // logical units; 0 is one device pixel
    QColor color = Qt::black;
    bool cosmetic = true;
    QList<double> userDashes; // logical units for geometric pens, pixels otherwise
};

struct Brush {
    enum class Kind { Solid, Null, Hatched, Pattern };
    Kind kind = Kind::Solid;
    QColor color = Qt::white;
    int hatch = 0;
    QImage pattern;
};

struct Font {
    QString face;
    int height = 0;
    int width = 0;
    int escapement = 0; // tenths of a degree
    int weight = 400;
    bool italic = false;
    bool underline = false;
    bool strikeOut = false;
    int charset = 0;
    int pitchAndFamily = 0;
};

struct Region {
    QPainterPath path;
};

struct Palette {};

using Object = std::variant<Pen, Brush, Font, Region, Palette>;

struct DeviceContext {
    Pen pen;
    Brush brush;
    Font font;
    quint32 mapMode = MM_TEXT;
    QPointF windowOrg{0, 0};
    QPointF windowExt{1, 1};
    QPointF viewportOrg{0, 0};
    QPointF viewportExt{1, 1};
    QTransform world;
    QColor textColor = Qt::black;
    QColor backgroundColor = Qt::white;
    bool opaqueBackground = true;
    Qt::FillRule fillRule = Qt::OddEvenFill;
    quint32 textAlign = 0;
    double charExtra = 0;
    bool clockwiseArcs = false;
    QPointF position;
    std::optional<QPainterPath> clip; // device coordinates; none means unclipped
    QPainterPath path;                // device coordinates
    bool pathOpen = false;
};

enum class Shape { Stroke, Fill, StrokeAndFill };

class Gdi {
public:
    // deviceToTarget maps the metafile's device space onto the painter's target.
    Gdi(QPainter &painter, const QTransform &deviceToTarget, const QRectF &target,
        QPointF devicePixelsPerMm);
    ~Gdi();

    DeviceContext &dc() { return m_dc; }
    // Keeps the strings text records draw, in drawing order, for takeTexts().
    void collectTexts() { m_collectTexts = true; }
    QStringList takeTexts() { return std::exchange(m_texts, {}); }

    void saveDc();
    void restoreDc(int which);

    // Object table.
    void resizeObjectTable(qsizetype count);
    bool createObjectAt(quint32 index, Object object);
    void createObjectInFreeSlot(Object object);
    const Object *object(quint32 index) const;
    template <typename T>
    const T *objectAs(quint32 index) const
    {
        const Object *found = object(index);
        return found ? std::get_if<T>(found) : nullptr;
    }
    void selectObject(quint32 index);
    void deleteObject(quint32 index);
    void selectStockObject(quint32 stock);

    // Modes.
    void setBackgroundMode(quint32 mode) { m_dc.opaqueBackground = mode == OPAQUE; }
    void setPolyFillMode(quint32 mode) { m_dc.fillRule = mode == WINDING ? Qt::WindingFill : Qt::OddEvenFill; }

    // Mapping.
    void setMapMode(quint32 mode);
    void setWindowOrg(QPointF origin) { m_dc.windowOrg = origin; }
    void setViewportOrg(QPointF origin) { m_dc.viewportOrg = origin; }
    void setWindowExt(QPointF extent);
    void setViewportExt(QPointF extent);
    void scaleWindowExt(double xNum, double xDenom, double yNum, double yDenom);
    void scaleViewportExt(double xNum, double xDenom, double yNum, double yDenom);
    bool setWorldTransform(const QTransform &transform);
    bool modifyWorldTransform(const QTransform &transform, quint32 mode);
    QTransform logicalToDevice() const;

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

private:
    QTransform logicalToTarget() const;
    void applyClip();
    void markClipDirty() { m_clipDirty = true; }
    QPainterPath everything() const;
    QPainterPath toDevice(const QPainterPath &logical) const;
    bool plausible(const QPainterPath &logical) const;
    QPen makePen(const QPainterPath &deviceShape, double deviceWidth) const;
    QBrush makeBrush(const Brush &brush) const;
    QFont makeFont(double emPixels) const;
    void draw(const QPainterPath &logical, Shape shape);
    // A piece added to the open path starts a figure of its own, or goes on with the
    // current one where it stands.
    enum class Figure { New, Continue };
    void addToPath(const QPainterPath &logical, Figure figure);
    QPainterPath arcPath(ArcKind kind, const QRectF &box, QPointF start, QPointF end) const;

    QPainter &m_painter;
    QTransform m_baseTransform;
    std::optional<QPainterPath> m_baseClip;
    QTransform m_deviceToTarget;
    QRectF m_target;
    QPointF m_pixelsPerMm;
    DeviceContext m_dc;
    std::vector<DeviceContext> m_saved;
    qint64 m_droppedSaves = 0;
    std::vector<std::optional<Object>> m_objects;
    bool m_collectTexts = false;
    QStringList m_texts;
    bool m_clipDirty = true;
};

} // namespace picture::metafile::detail
