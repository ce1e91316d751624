#pragma once

#include "editor/Surface.h"
#include "editor/TextDocument.h"

#include <QList>
#include <QTextLayout>

#include <map>
#include <memory>
#include <set>

namespace editor {

// A piece of a line laid out on its own: a whole line unless the line is very long.
struct Segment {
    qsizetype line = 0;
    qsizetype index = 0;
    auto operator<=>(const Segment &) const = default;
};

// One wrapped row on screen: a row of a segment's layout.
struct Row {
    Segment segment;
    int row = 0;
    auto operator<=>(const Row &) const = default;
};

// The laid-out text: segments of lines, the text each shows (with visible signs for
// controls), their QTextLayouts, and the preedit of an input method shown at the caret.
// Only segments asked for are laid out; keepOnly() lets the rest go.
//
// A line longer than SegmentSize units is laid out in segments that each start a new row:
// a segment ends after the last space within SegmentLookBack units before each multiple of
// SegmentSize (else exactly there, never inside a surrogate pair). So in such a line a row
// may end early at a segment's end, and a word longer than that lookback is cut there; an
// edit early in the line can shift where later segments end.
class LayoutCache {
public:
    static constexpr qsizetype SegmentSize = 4096;
    static constexpr qsizetype SegmentLookBack = 256;

    LayoutCache(const TextDocument &document, const Surface &surface);

    const TextDocument &document() const { return m_document; }
    const TextBuffer &buffer() const { return m_document.buffer(); }
    const Surface &surface() const { return m_surface; }

    qsizetype segmentCount(qsizetype line) const;
    qsizetype segmentStart(Segment segment) const; // a text position
    qsizetype segmentEnd(Segment segment) const;
    Segment segmentOf(qsizetype position) const;

    QTextLayout &layout(Segment segment) const;
    QTextLine textLine(const Row &row) const { return layout(row.segment).lineAt(row.row); }

    // The one mapping between text positions and positions in a segment's layout: the
    // preedit stands at the caret and pushes what follows it.
    int toDisplay(Segment segment, qsizetype position) const;
    // Where a caret at a position is drawn in the segment's layout: at the document's
    // caret, a preedit's own cursor moves it into the preedit.
    int caretToDisplay(Segment segment, qsizetype position) const;
    // A layout position back to the text; one inside the preedit goes to the caret.
    qsizetype toText(Segment segment, int position) const;

    // The input method's text being composed at the caret, its cursor (an offset into
    // it) and formats (offsets into it too).
    void setPreedit(const QString &text, int cursor, const QList<QTextLayout::FormatRange> &formats);
    void clearPreedit() { setPreedit({}, 0, {}); }
    bool hasPreedit() const { return !m_preedit.isEmpty(); }
    const QString &preedit() const { return m_preedit; }

    // Keeps the layouts of lines the change left alone, moved with their lines.
    void apply(const Change &change);
    // After a change of width, font or style.
    void dropAll() { m_layouts.clear(); }
    // Lets the layouts go that are not in shown.
    void keepOnly(const std::set<Segment> &shown);
    qsizetype held() const { return qsizetype(m_layouts.size()); }

private:
    bool preeditIn(Segment segment) const;

    const TextDocument &m_document;
    const Surface &m_surface;
    QString m_preedit;
    int m_preeditCursor = 0;
    QList<QTextLayout::FormatRange> m_preeditFormats;
    mutable std::map<Segment, std::unique_ptr<QTextLayout>> m_layouts;
};

} // namespace editor
