#pragma once

#include <QFont>
#include <QRect>

namespace editor {

// The gap between the frame and the text, as the toolkit's editors keep it.
constexpr int TextMargin = 4;

// What the view parts need to know of the widget that shows them, asked each time it
// matters (a widget learns its size and font late).
class Surface {
public:
    virtual ~Surface() = default;
    // The rectangle inside the frame, in the widget's coordinates; the text keeps
    // TextMargin from its sides.
    virtual QRect area() const = 0;
    virtual QFont font() const = 0;
    virtual int cursorWidth() const = 0;
};

} // namespace editor
