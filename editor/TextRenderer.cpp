/*
 * Paints the text segment by segment, from the viewport's top row down to the bottom of the area
 * or the end of the text. Each layout comes from the cache and is drawn with its share of the
 * selection, and the caret's segment also with the caret. The segments met on the way are
 * collected to tell the cache which layouts to keep.
 */
#include "editor/TextRenderer.h"

#include <QPainter>
#include <QTextCharFormat>

#include <set>

namespace editor {

void TextRenderer::draw(QPainter &painter, const QPalette &palette, bool caretShown)
{
    const TextDocument &document = m_cache.document();
    // Comes before origin() and top() are read, since an edit may have left the top row past the
    // end.
    m_viewport.clampTop();
    const QPoint o = m_viewport.origin();
    const int bottom = m_cache.surface().area().bottom() + 1;
    const qsizetype selectionStart = document.selectionStart();
    const qsizetype selectionEnd = document.selectionEnd();
    const Segment caretSegment = m_cache.segmentOf(document.cursor());
    const int cursorWidth = m_cache.surface().cursorWidth();

    QTextCharFormat selected;
    selected.setBackground(palette.brush(QPalette::Highlight));
    selected.setForeground(palette.brush(QPalette::HighlightedText));

    // The caret's segment stays in the set even when it is scrolled off screen.
    std::set<Segment> shown{caretSegment};
    Segment segment = m_viewport.top().segment;
    // Layouts are drawn whole: if the top row lies 40 down its layout, drawing starts 40 above the
    // origin and the clip hides the rest.
    qreal y = o.y() - m_cache.textLine(m_viewport.top()).y();
    while (true) {
        QTextLayout &l = m_cache.layout(segment);
        shown.insert(segment);
        const qsizetype start = m_cache.segmentStart(segment);
        const qsizetype end = m_cache.segmentEnd(segment);
        QList<QTextLayout::FormatRange> selections;
        if (selectionStart < end && selectionEnd > start) {
            // Cut to this segment: for a segment 100 to 200, a selection 150 to 250 gives 150 to
            // 200.
            const int a = m_cache.toDisplay(segment, std::max(selectionStart, start));
            const int b = m_cache.toDisplay(segment, std::min(selectionEnd, end));
            selections.append({a, b - a, selected});
        }
        l.draw(&painter, QPointF(o.x(), y), selections);
        if (segment == caretSegment && caretShown) {
            l.drawCursor(&painter, QPointF(o.x(), y), m_cache.caretToDisplay(segment, document.cursor()), cursorWidth);
        }
        const int lines = l.lineCount();
        y += lines ? l.lineAt(lines - 1).y() + l.lineAt(lines - 1).height() : 0;
        if (y >= bottom)
            break;
        if (segment.index + 1 < m_cache.segmentCount(segment.line))
            ++segment.index;
        else if (segment.line + 1 < document.buffer().lineCount())
            segment = {segment.line + 1, 0};
        else
            break;
    }
    // Layouts are kept while their rows are on screen.
    m_cache.keepOnly(shown);
}

} // namespace editor
