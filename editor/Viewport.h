#pragma once

#include "editor/LayoutCache.h"

#include <QPoint>
#include <QRect>

namespace editor {

// What part of the text is on screen: the scroll position is a row of a segment, so
// nothing needs the height of the whole text. Knows where each row stands, which
// position lies under a point and where a character is drawn.
class Viewport {
public:
    Viewport(LayoutCache &cache, const Surface &surface);

    const Row &top() const { return m_top; }
    // Where the top row's layout is drawn from.
    QPoint origin() const;
    // Rows of the top row's height that fill the area.
    int pageRows() const;

    bool nextRow(Row &row) const;
    bool previousRow(Row &row) const;
    Row rowOf(qsizetype position) const;

    // Keeps the top row inside the text.
    void clampTop();
    // Scrolls the least that brings the position's row fully on screen.
    void ensureVisible(qsizetype position);
    // Scrolls by rows (down when positive); stops when the last row has come into view
    // or the first row is at the top. Whether anything moved.
    bool scrollRows(int rows);

    // The caret's rectangle at a position (with the preedit's cursor at the caret), in
    // the surface's coordinates; empty when its row is far off screen.
    QRect characterRect(qsizetype position) const;
    // The position under a point (snapped); below the text, its end.
    qsizetype positionAt(QPoint point) const;

    // Follows the change: the top row moves with its line; a new text starts at its top.
    void apply(const Change &change);

private:
    // How many rows a search from the top row goes at most.
    int rowsToWalk() const;

    LayoutCache &m_cache;
    const Surface &m_surface;
    Row m_top;
};

} // namespace editor
