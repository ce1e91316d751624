/*
 * Works out where the caret lands for a step by character or word and for moves between and within
 * screen rows, changing nothing but preferredX. Character and word steps find the line first, let
 * crossing settle a step over its break, and otherwise ask Qt for a boundary in a short piece of
 * the line. Row moves use the cached layouts, whose positions count from the segment's start and
 * include the preedit, so toText turns them back into text positions.
 */
#include "editor/CaretMotion.h"

#include <QTextLayout>

#include <algorithm>
#include <optional>

namespace editor {

namespace {

// Underscore and spaces are not separators here: snake_case is one word, and callers test for
// spaces themselves.
bool isWordSeparator(char16_t c)
{
    switch (c) {
    case '.': case ',': case '?': case '!': case '@': case '#': case '$': case ':': case ';':
    case '-': case '<': case '>': case '[': case ']': case '(': case ')': case '{': case '}':
    case '=': case '/': case '+': case '%': case '&': case '^': case '*': case '\'': case '"':
    case '`': case '~': case '|': case '\\':
        return true;
    default:
        return false;
    }
}

// The line a position stands in.
struct LinePlace {
    qsizetype line;
    qsizetype lineStart;
    qsizetype length; // without its line break
    qsizetype offset; // of the position in the line
};

LinePlace placeIn(const TextBuffer &text, qsizetype position)
{
    const qsizetype line = text.lineOf(position);
    const qsizetype lineStart = text.lineStart(line);
    return {line, lineStart, text.lineLength(line), position - lineStart};
}

// Where a step from the end of a line forward, or from its start back, lands: over the
// line break, or nowhere at the text's ends. nullopt for a step that stays in the line.
std::optional<qsizetype> crossing(const TextBuffer &text, const LinePlace &place, qsizetype position, bool forward)
{
    if (forward && place.offset >= place.length)
        return place.line + 1 < text.lineCount() ? text.lineStart(place.line + 1) : position;
    // A line break is two units, CR LF, so from a line start of 12 the caret goes to 10, the end
    // of the previous line.
    if (!forward && place.offset <= 0)
        return place.line > 0 ? place.lineStart - 2 : position;
    return std::nullopt;
}

} // namespace

qsizetype CaretMotion::stepCharacter(qsizetype position, bool forward) const
{
    const TextBuffer &text = buffer();
    const LinePlace place = placeIn(text, position);
    if (const auto across = crossing(text, place, position, forward))
        return *across;
    const auto &[line, lineStart, length, offset] = place;
    // Grapheme clusters are found in a window around the position.
    const qsizetype from = std::max<qsizetype>(0, offset - 64);
    // Keeps the cost bounded on a very long line. At offset 100 of 500 the window covers 36 to
    // 164, and the position is 64 in it.
    const qsizetype to = std::min(length, offset + 64);
    QTextLayout window(text.mid(lineStart + from, to - from));
    const int at = int(offset - from);
    return lineStart + from + (forward ? window.nextCursorPosition(at) : window.previousCursorPosition(at));
}

qsizetype CaretMotion::stepWord(qsizetype position, bool forward) const
{
    const TextBuffer &text = buffer();
    const LinePlace place = placeIn(text, position);
    if (const auto across = crossing(text, place, position, forward))
        return *across;
    const auto &[line, lineStart, length, offset] = place;
    // A window that grows until the word's end lies inside it.
    for (qsizetype reach = 256;; reach *= 4) {
        // Reach goes 256, 1024, 4096 and so on; once it passes the segment size the search gives
        // up and jumps one segment's length, kept within the line.
        if (reach > LayoutCache::SegmentSize) {
            const qsizetype step = forward ? LayoutCache::SegmentSize : -LayoutCache::SegmentSize;
            return m_cache.document().snap(std::clamp(position + step, lineStart, lineStart + length));
        }
        if (forward) {
            const qsizetype to = std::min(length, offset + reach);
            QTextLayout window(text.mid(lineStart + offset, to - offset));
            const int step = window.nextCursorPosition(0, QTextLayout::SkipWords);
            // A stop at the window's edge may be just the cut, so it counts only at the line's
            // end. From offset 10 of 1000, a stop at 266 is rejected and the next window reaches
            // 1000.
            if (offset + step < to || to == length)
                return lineStart + offset + step;
        } else {
            const qsizetype from = std::max<qsizetype>(0, offset - reach);
            QTextLayout window(text.mid(lineStart + from, offset - from));
            const int at = window.previousCursorPosition(int(offset - from), QTextLayout::SkipWords);
            if (at > 0 || from == 0)
                return lineStart + from + at;
        }
    }
}

qsizetype CaretMotion::wordEnd(qsizetype position) const
{
    const TextBuffer &text = buffer();
    const qsizetype end = m_cache.segmentEnd(m_cache.segmentOf(position));
    if (position >= end)
        return position;
    if (isWordSeparator(text.at(position))) {
        ++position;
        while (position < end && isWordSeparator(text.at(position)))
            ++position;
    } else {
        while (position < end && !QChar::isSpace(text.at(position)) && !isWordSeparator(text.at(position)))
            ++position;
    }
    return m_cache.document().snap(position);
}

qsizetype CaretMotion::wordStart(qsizetype position) const
{
    const TextBuffer &text = buffer();
    const Segment segment = m_cache.segmentOf(position);
    const qsizetype start = m_cache.segmentStart(segment);
    const qsizetype end = m_cache.segmentEnd(segment);
    if (position == start)
        return position;
    if (position == end && (QChar::isSpace(text.at(position - 1)) || isWordSeparator(text.at(position - 1))))
        return position;
    // Searching from one further on finds the word whose first letter is at the position: in "foo
    // bar", 4 gives 4, where a search from 4 would give 0.
    return std::max(start, stepWord(position < end ? position + 1 : position, false));
}

qsizetype CaretMotion::rowStart(qsizetype position) const
{
    const Row row = m_viewport.rowOf(position);
    return m_cache.toText(row.segment, m_cache.textLine(row).textStart());
}

qsizetype CaretMotion::rowEnd(qsizetype position) const
{
    const Row row = m_viewport.rowOf(position);
    const QTextLine line = m_cache.textLine(row);
    const qsizetype start = m_cache.segmentStart(row.segment);
    qsizetype result = m_cache.toText(row.segment, line.textStart() + line.textLength());
    // A row that wrapped at a space ends before it.
    Row next = row;
    // A next row in another segment of the same line still means this row wrapped. With "hello "
    // wrapped before "world", 6 becomes 5, since 6 already starts the next row.
    const bool lastRowOfLine = !m_viewport.nextRow(next) || next.segment.line != row.segment.line;
    if (!lastRowOfLine && result > start && QChar::isSpace(buffer().at(result - 1)))
        --result;
    return result;
}

qsizetype CaretMotion::verticalMove(qsizetype position, int rows, int &preferredX) const
{
    Row row = m_viewport.rowOf(position);
    // Set before the loops, so it holds the x of the starting row even if no move follows.
    if (preferredX < 0)
        preferredX = qRound(m_cache.textLine(row).cursorToX(m_cache.toDisplay(row.segment, position)));
    int moved = 0;
    for (; rows > 0 && m_viewport.nextRow(row); --rows)
        ++moved;
    for (; rows < 0 && m_viewport.previousRow(row); ++rows)
        ++moved;
    // With no row to go to, the caret stays put instead of jumping to preferredX.
    if (moved == 0)
        return position;
    return m_cache.toText(row.segment, m_cache.textLine(row).xToCursor(preferredX));
}

} // namespace editor
