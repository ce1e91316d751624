// Bitmaps onto the target: the raster operations as rows, and the alpha blend.
#include "picture/metafile/Gdi.h"

#include "picture/metafile/QtObjects.h"

#include <QPaintEngine>
#include <QPainter>

#include <algorithm>
#include <iterator>

namespace picture::metafile::detail {
namespace {

using namespace gdi;
using Mode = QPainter::CompositionMode;

// What a raster operation puts down: the source picture, or a fill of the rectangle.
enum class Paint { Source, Black, White, Brush, BrushColour };

// One raster operation: the painter's mode for it where the paint engine has bitwise
// operations (exact), the nearest compositing mode where it has not (approximate), and
// what it puts down.
struct RasterOperation {
    quint32 rop;
    Mode exact;
    Mode approximate;
    Paint paint;
};

using enum QPainter::CompositionMode;
// The first row is also what rasterOperation() falls back to, so SRCCOPY has to stay first.
// DSTINVERT puts down white because Difference against white gives 255 minus the target: a channel
// of 200 becomes 55, as inverting its bits would.
constexpr RasterOperation RasterOperations[] = {
    {SRCCOPY, CompositionMode_SourceOver, CompositionMode_SourceOver, Paint::Source},
    {SRCPAINT, RasterOp_SourceOrDestination, CompositionMode_Lighten, Paint::Source},
    {SRCAND, RasterOp_SourceAndDestination, CompositionMode_Multiply, Paint::Source},
    {SRCINVERT, RasterOp_SourceXorDestination, CompositionMode_Difference, Paint::Source},
    {SRCERASE, RasterOp_SourceAndNotDestination, CompositionMode_SourceOver, Paint::Source},
    {NOTSRCCOPY, RasterOp_NotSource, CompositionMode_SourceOver, Paint::Source},
    {NOTSRCERASE, RasterOp_NotSourceAndNotDestination, CompositionMode_SourceOver, Paint::Source},
    {MERGEPAINT, RasterOp_NotSourceOrDestination, CompositionMode_SourceOver, Paint::Source},
    {BLACKNESS, CompositionMode_SourceOver, CompositionMode_SourceOver, Paint::Black},
    {WHITENESS, CompositionMode_SourceOver, CompositionMode_SourceOver, Paint::White},
    {PATCOPY, CompositionMode_SourceOver, CompositionMode_SourceOver, Paint::Brush},
    {PATINVERT, RasterOp_SourceXorDestination, CompositionMode_Difference, Paint::BrushColour},
    {DSTINVERT, RasterOp_NotDestination, CompositionMode_Difference, Paint::White},
};

// The row of the operation; the remaining ternary operations are drawn as a plain copy.
const RasterOperation &rasterOperation(quint32 rop)
{
    const auto row = std::find_if(std::begin(RasterOperations), std::end(RasterOperations),
                                  [&](const RasterOperation &r) { return ropIndex(r.rop) == ropIndex(rop); });
    return row != std::end(RasterOperations) ? *row : RasterOperations[0];
}

} // namespace

// Nothing is put down for DSTCOPY, which leaves the target as it is, nor while a path is open.
// Otherwise the operation's row decides the mode and whether the picture or a fill of the
// rectangle is drawn.
void Gdi::blit(const QImage &image, const QRectF &source, const QRectF &destination, quint32 rop)
{
    if (ropIndex(rop) == ropIndex(DSTCOPY) || m_dc.pathOpen)
        return;
    QRectF dest = destination;
    QRectF src = source;
    QImage picture = image;
    // Negative extents mirror the picture.
    const bool mirrorX = (dest.width() < 0) != (src.width() < 0);
    // Two negative extents cancel: a destination width of -50 is mirrored against a source width
    // of 50, not against -50. The signs are read before normalized() makes them all positive.
    const bool mirrorY = (dest.height() < 0) != (src.height() < 0);
    dest = dest.normalized();
    src = src.normalized();
    if (dest.isEmpty() || !plausible(rectPath(dest)))
        return;

    const RasterOperation &operation = rasterOperation(rop);
    // A painter that is not active has no engine, and then the approximate modes are used.
    const bool rasterOps = m_painter.paintEngine()
        && m_painter.paintEngine()->hasFeature(QPaintEngine::RasterOpModes);
    const Mode mode = rasterOps ? operation.exact : operation.approximate;
    // Stays empty for a picture; the steps below tell a picture from a fill by it.
    std::optional<QBrush> fill;
    switch (operation.paint) {
    case Paint::Source:
        // Only this case needs an image. Records without a bitmap arrive here with a null one and
        // may still fill, as PATCOPY does.
        if (picture.isNull())
            return;
        break;
    case Paint::Black: fill = QBrush(Qt::black); break;
    case Paint::White: fill = QBrush(Qt::white); break;
    case Paint::Brush:
        if (m_dc.brush.kind == Brush::Kind::Null)
            return;
        fill = makeBrush(m_dc.brush, logicalToTarget());
        break;
    // Only the brush's colour is combined with the target; its hatch or pattern is not.
    case Paint::BrushColour: fill = QBrush(m_dc.brush.color); break;
    }

    // The order matters: the shape is counted only once the clip is applied, and counting() comes
    // last so that a counting play has charged the shape before it leaves. BLACKNESS passes false
    // for both flags, being a solid source-over fill; a picture passes true for both.
    if (!applyClip()
        || !coverCounted(dest, !fill || fill->style() != Qt::SolidPattern,
                         !fill || mode != QPainter::CompositionMode_SourceOver)
        || counting())
        return;
    m_painter.setTransform(logicalToTarget());
    const bool smooth = m_painter.testRenderHint(QPainter::SmoothPixmapTransform);
    m_painter.setCompositionMode(mode);
    if (fill) {
        m_painter.fillRect(dest, *fill);
    } else {
        if (mirrorX || mirrorY) {
            picture = picture.mirrored(mirrorX, mirrorY);
            // The source rectangle follows the flip: in a picture 100 wide, one spanning 10 to 30
            // gets its left at 100 - 30 = 70 and spans 70 to 90.
            if (mirrorX)
                src.moveLeft(picture.width() - src.right());
            if (mirrorY)
                src.moveTop(picture.height() - src.bottom());
        }
        // Bitwise operations work on whole pixels: an alpha byte of zero would leak through.
        if (picture.format() != QImage::Format_RGB32)
            picture = picture.convertToFormat(QImage::Format_RGB32);
        // Smoothing would blend neighbouring pixels of a scaled mask into greys, and a bitwise
        // operation would then combine bits that the picture never held.
        if (mode != QPainter::CompositionMode_SourceOver)
            m_painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
        m_painter.drawImage(dest, picture, src);
        m_painter.setRenderHint(QPainter::SmoothPixmapTransform, smooth);
    }
    m_painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
}

// Passes the same gates as blit(), but sets no composition mode: it draws in the one the painter
// already has, which blit() leaves at source-over. Negative extents are only normalised, so they
// do not mirror here.
void Gdi::alphaBlend(const QImage &image, const QRectF &source, const QRectF &destination,
                     int constantAlpha, bool perPixelAlpha)
{
    if (image.isNull() || m_dc.pathOpen)
        return;
    const QRectF dest = destination.normalized();
    if (dest.isEmpty() || !plausible(rectPath(dest)))
        return;
    if (!applyClip() || !coverCounted(dest, true, true) || counting())
        return;
    m_painter.setTransform(logicalToTarget());
    const double opacity = m_painter.opacity();
    // The constant scales the opacity already set: 128 on a painter at 1.0 gives about 0.5. The
    // old value is put back after drawing, or later shapes would fade too.
    m_painter.setOpacity(opacity * std::clamp(constantAlpha, 0, 255) / 255.0);
    // RGB32 makes each pixel opaque, so only the constant alpha counts.
    m_painter.drawImage(dest, perPixelAlpha ? image : image.convertToFormat(QImage::Format_RGB32),
                        source.normalized());
    m_painter.setOpacity(opacity);
}

} // namespace picture::metafile::detail
