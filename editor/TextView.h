#pragma once

#include "editor/TextController.h"
#include "editor/TextRenderer.h"

namespace editor {

// A document shown on a surface: the layout cache, the viewport, caret motion, the
// controller that turns events into edits and the renderer. It subscribes to the
// document once, follows each change in one fixed order (see follow()) and leaves the
// document when it goes, so one document may be shown by several views; what only the
// widget knows (size, font, focus, repainting) it asks its surface for. A widget hosting
// it hands on its events and paints through draw().
class TextView {
public:
    // The document and the surface outlive the view.
    TextView(TextDocument &document, Surface &surface);
    TextView(const TextView &) = delete;
    TextView &operator=(const TextView &) = delete;

    const TextDocument &document() const { return m_document; }
    LayoutCache &cache() { return m_cache; }
    const LayoutCache &cache() const { return m_cache; }
    Viewport &viewport() { return m_viewport; }
    const Viewport &viewport() const { return m_viewport; }
    const CaretMotion &motion() const { return m_motion; }
    TextController &controller() { return m_controller; }
    const TextController &controller() const { return m_controller; }

    // Draws what is on screen; the painter is clipped to the surface's area.
    void draw(QPainter &painter, const QPalette &palette, bool caretShown) { m_renderer.draw(painter, palette, caretShown); }
    // After the surface's width, font or style changed: everything is laid out anew.
    void surfaceChanged();

private:
    void follow(const Change &change);

    TextDocument &m_document;
    Surface &m_surface;
    LayoutCache m_cache{m_document, m_surface};
    Viewport m_viewport{m_cache, m_surface};
    CaretMotion m_motion{m_cache, m_viewport};
    TextController m_controller{m_document, m_cache, m_viewport, m_motion, m_surface};
    TextRenderer m_renderer{m_cache, m_viewport};
    // Last, so that it is taken back before anything it calls is gone.
    Subscription m_following;
};

} // namespace editor
