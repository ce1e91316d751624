#pragma once

#include <QColor>
#include <QRect>
#include <QString>

#include <vector>

namespace gui {

class CanvasWidget;

// The form's own drawing surface: text drawn on it stays until something else repaints
// that part of the window. It lies above the graphic controls (picture panels), which
// are painted on the form itself, and below every control that is a window of its own.
class Canvas {
public:
    explicit Canvas(CanvasWidget *widget) : m_widget(widget) {}

    // The font starts as the form's; only its name and colour change afterwards.
    void setFontName(const QString &name);
    QString fontName() const;
    void setFontColour(const QColor &colour);
    QColor fontColour() const;
    int fontPixelHeight() const;

    // Draws text with its top-left corner at (x, y) in the client area, opaque on the
    // form's background colour.
    void TextOut(int x, int y, const QString &text);

    // What is on the surface now: each piece of text still showing, with its cell.
    struct Cell {
        QRect rect;
        QString text;
        QColor colour;
    };
    std::vector<Cell> cells() const;

private:
    CanvasWidget *m_widget;
};

} // namespace gui
