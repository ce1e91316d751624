#include "editor/Viewport.h"

#include <QtMath>

#include <algorithm>

namespace editor {

Viewport::Viewport(LayoutCache &cache, const Surface &surface) : m_cache(cache), m_surface(surface) {}

QPoint Viewport::origin() const
{
    // The top margin shows only above the first row, as in the toolkit's editors.
    const int top = m_top.segment == Segment() ? TextMargin : 0;
    return m_surface.area().topLeft() + QPoint(TextMargin, top);
}

int Viewport::pageRows() const
{
    const qreal rowHeight = std::max<qreal>(1, m_cache.textLine(m_top).height());
    return std::max(1, qCeil((m_surface.area().height() - TextMargin) / rowHeight));
}

int Viewport::rowsToWalk() const
{
    // pageRows() counts rows of the top row's height, but rows below may be lower (plain
    // text under a line drawn in a taller fallback font), so a screen may hold a few times
    // as many: four pages and eight rows more (for a panel a row or two high) reach any
    // row on screen. A position far off screen costs this walk, not the text between.
    return 4 * pageRows() + 8;
}

bool Viewport::nextRow(Row &row) const
{
    if (row.row + 1 < m_cache.layout(row.segment).lineCount()) {
        ++row.row;
    } else if (row.segment.index + 1 < m_cache.segmentCount(row.segment.line)) {
        row = {{row.segment.line, row.segment.index + 1}, 0};
    } else if (row.segment.line + 1 < m_cache.buffer().lineCount()) {
        row = {{row.segment.line + 1, 0}, 0};
    } else {
        return false;
    }
    return true;
}

bool Viewport::previousRow(Row &row) const
{
    if (row.row > 0) {
        --row.row;
        return true;
    }
    Segment segment = row.segment;
    if (segment.index > 0)
        --segment.index;
    else if (segment.line > 0)
        segment = {segment.line - 1, m_cache.segmentCount(segment.line - 1) - 1};
    else
        return false;
    row = {segment, m_cache.layout(segment).lineCount() - 1};
    return true;
}

Row Viewport::rowOf(qsizetype position) const
{
    const Segment segment = m_cache.segmentOf(position);
    QTextLayout &l = m_cache.layout(segment);
    const QTextLine line = l.lineForTextPosition(m_cache.toDisplay(segment, position));
    return {segment, line.isValid() ? line.lineNumber() : l.lineCount() - 1};
}

void Viewport::clampTop()
{
    const TextBuffer &buffer = m_cache.buffer();
    if (m_top.segment.line >= buffer.lineCount())
        m_top = {{buffer.lineCount() - 1, 0}, 0};
    m_top.segment.index = std::min(m_top.segment.index, m_cache.segmentCount(m_top.segment.line) - 1);
    m_top.row = std::clamp(m_top.row, 0, m_cache.layout(m_top.segment).lineCount() - 1);
}

void Viewport::ensureVisible(qsizetype position)
{
    clampTop();
    const Row caret = rowOf(position);
    if (caret < m_top) {
        m_top = caret;
        return;
    }
    const QRect area = m_surface.area();
    const qreal available = area.height() - origin().y() + area.top();
    qreal y = 0;
    Row row = m_top;
    while (row < caret && y <= available) {
        y += m_cache.textLine(row).height();
        nextRow(row);
    }
    if (row == caret && y + m_cache.textLine(caret).height() <= available)
        return;
    // The caret's row goes to the bottom.
    Row top = caret;
    qreal height = m_cache.textLine(caret).height();
    while (true) {
        Row above = top;
        if (!previousRow(above) || height + m_cache.textLine(above).height() > area.height())
            break;
        height += m_cache.textLine(above).height();
        top = above;
    }
    m_top = top;
}

bool Viewport::scrollRows(int rows)
{
    clampTop();
    const Row before = m_top;
    for (; rows < 0; ++rows) {
        if (!previousRow(m_top))
            break;
    }
    const qreal page = m_surface.area().height();
    for (; rows > 0; --rows) {
        // Stops once the last row has come into view.
        Row probe = m_top;
        qreal height = 0;
        bool more = true;
        while (more && height <= page) {
            height += m_cache.textLine(probe).height();
            more = nextRow(probe);
        }
        if (!more || !nextRow(m_top))
            break;
    }
    return m_top != before;
}

QRect Viewport::characterRect(qsizetype position) const
{
    const TextDocument &document = m_cache.document();
    position = std::clamp<qsizetype>(position, 0, document.size());
    const Row target = rowOf(position);
    const QPoint o = origin();
    // The row's top, counted from the first row on screen; a caret far off screen has none.
    qreal y = 0;
    Row row = m_top;
    int steps = 0;
    const int limit = rowsToWalk();
    while (row < target && steps++ < limit) {
        y += m_cache.textLine(row).height();
        nextRow(row);
    }
    while (target < row && steps++ < limit) {
        previousRow(row);
        y -= m_cache.textLine(row).height();
    }
    if (row != target)
        return {};
    const QTextLine line = m_cache.textLine(target);
    const int x = qRound(line.cursorToX(m_cache.caretToDisplay(target.segment, position)));
    return QRect(o.x() + x, o.y() + qRound(y), m_surface.cursorWidth(), qCeil(line.height()));
}

qsizetype Viewport::positionAt(QPoint point) const
{
    const QPoint o = origin();
    const qreal y = point.y() - o.y();
    if (y < 0)
        return m_cache.toText(m_top.segment, m_cache.textLine(m_top).textStart());
    Row row = m_top;
    qreal top = 0;
    const int limit = rowsToWalk();
    for (int steps = 0; steps < limit; ++steps) {
        const qreal height = m_cache.textLine(row).height();
        if (y < top + height)
            break;
        Row next = row;
        if (!nextRow(next))
            return m_cache.buffer().size(); // below the text
        top += height;
        row = next;
    }
    const int at = m_cache.textLine(row).xToCursor(point.x() - o.x());
    return m_cache.document().snap(m_cache.toText(row.segment, at));
}

void Viewport::apply(const Change &change)
{
    if (change.kind == Change::Kind::Reset)
        m_top = Row();
    else if (change.textChanged() && m_top.segment.line > change.lastLine)
        m_top.segment.line += change.lineShift;
}

} // namespace editor
