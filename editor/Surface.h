#pragma once

#include <QFont>
#include <QRect>

namespace editor {

// The gap between the frame and the text, as the toolkit's editors keep it.
constexpr int TextMargin = 4;

// What the view needs to know of the widget that shows it, asked each time it matters (a
// widget learns its size and font late), and the one thing it asks the widget to do.
class Surface {
public:
    virtual ~Surface() = default;
    // The rectangle inside the frame, in the widget's coordinates; the text keeps
    // TextMargin from its sides.
    virtual QRect area() const = 0;
    virtual QFont font() const = 0;
    virtual int cursorWidth() const = 0;
    // Whether the widget has the keyboard focus: the input method is spoken to only then.
    virtual bool hasFocus() const = 0;
    // Asks for the area to be drawn again, later (as QWidget::update does).
    virtual void repaint() = 0;
};

} // namespace editor
