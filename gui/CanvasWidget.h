#pragma once

#include "gui/Canvas.h"

#include <QFont>
#include <QRegion>
#include <QWidget>

namespace gui {

// A transparent layer over the form's client area that keeps the text drawn on the
// surface. A repaint it asked for itself paints its cells back; any other repaint (the
// window uncovered, resized, a picture panel changed) wipes the cells it touches, as it
// would wipe text drawn straight on a window.
class CanvasWidget : public QWidget {
public:
    explicit CanvasWidget(QWidget *form);

    QFont font;
    QColor colour;
    QColor background;
    std::vector<Canvas::Cell> cells;

    void addCell(Canvas::Cell cell);

protected:
    void paintEvent(QPaintEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QRegion m_ownRepaints;
};

} // namespace gui
