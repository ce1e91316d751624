// Placing text: the font at its size on the target, each character at its advance,
// the string aligned on the reference point, and glyphs the glyph cache cannot render
// filled as outlines.
#include "picture/metafile/Gdi.h"

#include "picture/metafile/Budgets.h"
#include "picture/metafile/Mapping.h"
#include "picture/metafile/QtObjects.h"

#include <QFontMetricsF>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <vector>

namespace picture::metafile::detail {

using namespace gdi;

void Gdi::textOut(QPointF reference, const QString &text, std::span<const double> advances,
                  quint32 options, const std::optional<QRectF> &rect)
{
    if (m_collectTexts)
        m_texts.append(text);
    if (m_work.stopped())
        return;
    const bool updatePosition = (m_dc.textAlign & TA_UPDATECP) != 0;
    if (updatePosition)
        reference = m_dc.position;

    const QTransform device = logicalToDevice();
    const QTransform target = logicalToTarget();
    const Font &font = m_dc.font;

    // Glyphs stay upright even when the logical y axis points up.
    const QPointF up = device.map(QPointF(0, 1)) - device.map(QPointF(0, 0));
    const double flip = up.y() < 0 ? -1 : 1;
    const double verticalScale = QLineF(target.map(QPointF(0, 0)), target.map(QPointF(0, 1))).length();
    if (!std::isfinite(verticalScale) || verticalScale <= 0)
        return;

    double em = font.height == 0 ? 16 / std::max(verticalScale, 1e-9) : std::abs(double(font.height));

    // Counted before any font is made: each glyph as its em square on the target (the
    // font engine's size at most), and the opaque rectangle.
    const QRectF pixels = targetPixels();
    const double emPixels = std::min(em * verticalScale, MaxFontPixels) * m_pixelRatio;
    const double glyphPixels = std::min(emPixels * emPixels, pixels.width() * pixels.height());
    if (!m_work.glyphs(double(text.size()), double(text.size()) * glyphPixels))
        return;
    if (rect && (options & ETO_OPAQUE) && !coverCounted(rect->normalized(), false, true))
        return;
    if (counting())
        return;
    QFont qfont = makeFont(font, em * verticalScale);
    if (font.height > 0) {
        // A positive height is the whole cell, ascent plus descent.
        const QFontMetricsF cell(qfont);
        if (cell.height() > 0)
            em *= qfont.pixelSize() / cell.height();
        qfont = makeFont(font, em * verticalScale);
    }
    const double glyphScale = em / qfont.pixelSize(); // logical units per font pixel
    const QFontMetricsF metrics(qfont);
    double stretch = 1;
    if (font.width > 0 && metrics.averageCharWidth() > 0)
        stretch = std::clamp(font.width / (metrics.averageCharWidth() * glyphScale), 0.1, 10.0);
    const double unitsPerPixel = glyphScale * stretch; // along the baseline

    // Pen positions of each character in font pixels along the baseline.
    std::vector<double> positions;
    positions.reserve(size_t(text.size()) + 1);
    double x = 0;
    const bool haveAdvances = !advances.empty() && advances.size() >= size_t(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        positions.push_back(x);
        if (haveAdvances)
            x += advances[size_t(i)] / unitsPerPixel;
        else
            x += metrics.horizontalAdvance(text.at(i));
        x += m_dc.charExtra / unitsPerPixel;
    }
    const double width = x;
    if (!std::isfinite(width))
        return;

    double originX = 0;
    switch (m_dc.textAlign & TA_HORIZONTAL_MASK) {
    case TA_CENTER: originX = -width / 2; break;
    case TA_RIGHT: originX = -width; break;
    default: break;
    }
    double baseline = 0;
    switch (m_dc.textAlign & TA_VERTICAL_MASK) {
    case TA_BASELINE: baseline = 0; break;
    case TA_BOTTOM: baseline = -metrics.descent(); break;
    default: baseline = metrics.ascent(); break;
    }

    const QTransform glyphs = QTransform::fromScale(unitsPerPixel, glyphScale * flip)
        * QTransform().rotate(-(font.escapement / 10.0) * flip)
        * QTransform::fromTranslate(reference.x(), reference.y()) * target;
    const QRectF box(originX, baseline - metrics.ascent(), width, metrics.height());
    const QPainterPath boxPath = rectPath(box);
    if (!finite(glyphs) || !plausible(QTransform::fromScale(unitsPerPixel, glyphScale).map(boxPath)
                                         .translated(reference)))
        return;

    if (!applyClip())
        return;
    if (rect && (options & ETO_OPAQUE)) {
        m_painter.setTransform(target);
        m_painter.fillRect(rect->normalized(), m_dc.backgroundColor);
    }
    m_painter.save();
    if (rect && (options & ETO_CLIPPED)) {
        m_painter.setTransform(target);
        m_painter.setClipRect(rect->normalized(), Qt::IntersectClip);
    }
    m_painter.setTransform(glyphs);
    if (m_dc.opaqueBackground && !(rect && (options & ETO_OPAQUE)))
        m_painter.fillRect(box, m_dc.backgroundColor);
    m_painter.setFont(qfont);
    m_painter.setPen(m_dc.textColor);

    // The raster engine renders glyphs through its cache whenever their area is small,
    // however long they are in one direction; FreeType cannot render a glyph stretched
    // thousands of times, and Qt then copies its bitmap from nowhere. Glyphs that long
    // are filled as outlines, which the path rasteriser clips to the target.
    const QTransform onTarget = m_painter.combinedTransform();
    const double longest = qfont.pixelSize()
        * std::max(std::hypot(onTarget.m11(), onTarget.m12()), std::hypot(onTarget.m21(), onTarget.m22()));
    // Glyphs stretched more one way than the other are filled as outlines too, smoothed
    // as text is: the glyph cache would hint them at the unstretched size and set each
    // at a whole pixel, ragged once stretched.
    const double xLength = std::hypot(onTarget.m11(), onTarget.m12());
    const double yLength = std::hypot(onTarget.m21(), onTarget.m22());
    const bool stretched = std::abs(xLength - yLength) > 0.02 * std::max(xLength, yLength);
    const bool asOutlines = longest > MaxGlyphBitmapPixels || stretched;
    QPainterPath outlines;
    auto put = [&](QPointF at, const QString &piece) {
        if (asOutlines)
            outlines.addText(at, qfont, piece);
        else
            m_painter.drawText(at, piece);
    };
    if (haveAdvances || m_dc.charExtra != 0) {
        for (qsizetype i = 0; i < text.size(); ++i) {
            qsizetype n = 1;
            if (text.at(i).isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate())
                n = 2;
            put(QPointF(originX + positions[size_t(i)], baseline), text.mid(i, n));
            i += n - 1;
        }
    } else {
        put(QPointF(originX, baseline), text);
    }
    if (!outlines.isEmpty()) {
        m_painter.setRenderHint(QPainter::Antialiasing, m_painter.testRenderHint(QPainter::TextAntialiasing));
        m_painter.fillPath(outlines, m_dc.textColor);
    }
    m_painter.restore();
    // The painter's clip came back with restore(); our cached clip is still in force.

    if (updatePosition) {
        const double advance = width * unitsPerPixel;
        const quint32 horizontal = m_dc.textAlign & TA_HORIZONTAL_MASK;
        const double sign = horizontal == TA_RIGHT ? -1 : horizontal == TA_CENTER ? 0 : 1;
        m_dc.position = reference + QPointF(sign * advance, 0);
    }
}

} // namespace picture::metafile::detail
