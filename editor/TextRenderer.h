#pragma once

#include "editor/Viewport.h"

#include <QPalette>

class QPainter;

namespace editor {

// Draws the rows the viewport shows, the selection and the caret, and then lets the
// layout cache drop what is no longer on screen.
class TextRenderer {
public:
    TextRenderer(LayoutCache &cache, Viewport &viewport) : m_cache(cache), m_viewport(viewport) {}

    // The painter is clipped to the surface's area.
    void draw(QPainter &painter, const QPalette &palette, bool caretShown);

private:
    LayoutCache &m_cache;
    Viewport &m_viewport;
};

} // namespace editor
