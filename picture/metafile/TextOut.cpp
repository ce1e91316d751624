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

namespace {

// What the Symbol font's codes 0x20-0xFF show, in Unicode: Greek letters where Latin
// ones would be, and mathematical signs. Zero where the font has no character.
constexpr char16_t SymbolCharacters[224] = {
    0x0020, 0x0021, 0x2200, 0x0023, 0x2203, 0x0025, 0x0026, 0x220B, 0x0028, 0x0029, 0x2217, 0x002B, 0x002C, 0x2212, 0x002E, 0x002F,
    0x0030, 0x0031, 0x0032, 0x0033, 0x0034, 0x0035, 0x0036, 0x0037, 0x0038, 0x0039, 0x003A, 0x003B, 0x003C, 0x003D, 0x003E, 0x003F,
    0x2245, 0x0391, 0x0392, 0x03A7, 0x0394, 0x0395, 0x03A6, 0x0393, 0x0397, 0x0399, 0x03D1, 0x039A, 0x039B, 0x039C, 0x039D, 0x039F,
    0x03A0, 0x0398, 0x03A1, 0x03A3, 0x03A4, 0x03A5, 0x03C2, 0x03A9, 0x039E, 0x03A8, 0x0396, 0x005B, 0x2234, 0x005D, 0x22A5, 0x005F,
    0x203E, 0x03B1, 0x03B2, 0x03C7, 0x03B4, 0x03B5, 0x03C6, 0x03B3, 0x03B7, 0x03B9, 0x03D5, 0x03BA, 0x03BB, 0x03BC, 0x03BD, 0x03BF,
    0x03C0, 0x03B8, 0x03C1, 0x03C3, 0x03C4, 0x03C5, 0x03D6, 0x03C9, 0x03BE, 0x03C8, 0x03B6, 0x007B, 0x007C, 0x007D, 0x223C, 0,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0x20AC, 0x03D2, 0x2032, 0x2264, 0x2044, 0x221E, 0x0192, 0x2663, 0x2666, 0x2665, 0x2660, 0x2194, 0x2190, 0x2191, 0x2192, 0x2193,
    0x00B0, 0x00B1, 0x2033, 0x2265, 0x00D7, 0x221D, 0x2202, 0x2022, 0x00F7, 0x2260, 0x2261, 0x2248, 0x2026, 0x23D0, 0x23AF, 0x21B5,
    0x2135, 0x2111, 0x211C, 0x2118, 0x2297, 0x2295, 0x2205, 0x2229, 0x222A, 0x2283, 0x2287, 0x2284, 0x2282, 0x2286, 0x2208, 0x2209,
    0x2220, 0x2207, 0x00AE, 0x00A9, 0x2122, 0x220F, 0x221A, 0x22C5, 0x00AC, 0x2227, 0x2228, 0x21D4, 0x21D0, 0x21D1, 0x21D2, 0x21D3,
    0x25CA, 0x2329, 0x00AE, 0x00A9, 0x2122, 0x2211, 0x239B, 0x239C, 0x239D, 0x23A1, 0x23A2, 0x23A3, 0x23A7, 0x23A8, 0x23A9, 0x23AA,
    0, 0x232A, 0x222B, 0x2320, 0x23AE, 0x2321, 0x239E, 0x239F, 0x23A0, 0x23A4, 0x23A5, 0x23A6, 0x23AB, 0x23AC, 0x23AD, 0,
};

// Text in the Symbol font, as the characters its codes show: the codes come as 8-bit
// text read as Latin-1, or as wide text in the font's private range U+F020-U+F0FF.
// Other fonts of the symbol character set (Wingdings and the like) keep their codes.
QString symbolText(const QString &text)
{
    QString result = text;
    for (QChar &c : result) {
        const char16_t code = c.unicode() >= 0xF020 && c.unicode() <= 0xF0FF ? char16_t(c.unicode() - 0xF000)
                                                                             : c.unicode();
        if (code >= 0x20 && code <= 0xFF && SymbolCharacters[code - 0x20] != 0)
            c = QChar(SymbolCharacters[code - 0x20]);
    }
    return result;
}

} // namespace

void Gdi::textOut(QPointF reference, const QString &codes, std::span<const double> advances,
                  quint32 options, const std::optional<QRectF> &rect)
{
    constexpr int SymbolCharset = 2;
    const QString text = m_dc.font.charset == SymbolCharset && m_dc.font.face.compare(u"Symbol", Qt::CaseInsensitive) == 0
        ? symbolText(codes)
        : codes;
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

    // The escapement turns the baseline counter-clockwise as the logical axes run: where
    // the logical y axis points up, 2700 reads up the page (chart programs write their
    // axis titles so).
    const QTransform glyphs = QTransform::fromScale(unitsPerPixel, glyphScale * flip)
        * QTransform().rotate(-(font.escapement / 10.0))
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
