#include "editor/TextView.h"

namespace editor {

TextView::TextView(TextDocument &document, Surface &surface)
    : m_document(document), m_surface(surface),
      m_following(m_document.subscribe([this](const Change &change) { follow(change); }))
{
}

// Every change of the document, once and in this order: the layouts and the scroll
// position follow it, the caret is brought into view, the controller tells the input
// method, and the surface is asked to repaint. A new text shows from its top with nothing
// laid out until it is painted: a load that runs out of memory fails before the text is
// taken over, never after.
void TextView::follow(const Change &change)
{
    m_cache.apply(change);
    m_viewport.apply(change);
    if (change.kind != Change::Kind::Reset)
        m_viewport.ensureVisible(m_document.cursor());
    m_controller.follow(change);
    m_surface.repaint();
}

void TextView::surfaceChanged()
{
    m_cache.dropAll();
    m_surface.repaint();
}

} // namespace editor
