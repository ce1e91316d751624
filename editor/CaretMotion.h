#pragma once

#include "editor/Viewport.h"

namespace editor {

// Where the caret goes for a step: by character (a grapheme cluster, a CR LF), by word,
// by row on screen and by page. Answers positions; moving the caret is the caller's.
class CaretMotion {
public:
    CaretMotion(const LayoutCache &cache, const Viewport &viewport) : m_cache(cache), m_viewport(viewport) {}

    qsizetype stepCharacter(qsizetype position, bool forward) const;
    // To the next word's start, or back to this or the previous word's start; a word
    // longer than a segment is crossed a segment's length at a time.
    qsizetype stepWord(qsizetype position, bool forward) const;
    // The ends of the word or run of separators at a position, as a double click selects
    // it; the search stays inside the position's segment, so a line of megabytes with no
    // space costs no more than a short one.
    qsizetype wordStart(qsizetype position) const;
    qsizetype wordEnd(qsizetype position) const;
    // The ends of the row on screen that holds the position.
    qsizetype rowStart(qsizetype position) const;
    qsizetype rowEnd(qsizetype position) const;
    // Rows up (negative) or down at the same x; preferredX is the x to keep when it is
    // not negative, and is set from the position when it is.
    qsizetype verticalMove(qsizetype position, int rows, int &preferredX) const;

private:
    const TextBuffer &buffer() const { return m_cache.buffer(); }

    const LayoutCache &m_cache;
    const Viewport &m_viewport;
};

} // namespace editor
