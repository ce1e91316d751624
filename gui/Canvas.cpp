/*
 * Keeps text drawn on a form as a list of cells and paints them on a layer over the client area.
 * TextOut measures the text and hands a cell to the widget, which stores it and schedules a
 * repaint. When the paint event comes, regions recorded by addCell tell the layer's own repaints
 * from foreign ones, which remove the cells they touch.
 */
#include "gui/Canvas.h"

#include "gui/CanvasWidget.h"

#include <QEvent>
#include <QFontMetrics>
#include <QPaintEvent>
#include <QPainter>

#include <algorithm>

namespace gui {

CanvasWidget::CanvasWidget(QWidget *form) : QWidget(form)
{
    // The layer covers the whole client area; without this it would take the clicks meant for what
    // lies beneath.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::NoFocus);
    setGeometry(form->rect());
    form->installEventFilter(this);
}

bool CanvasWidget::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == parent() && event->type() == QEvent::Resize)
        setGeometry(parentWidget()->rect());
    return false;
}

void CanvasWidget::addCell(Canvas::Cell cell)
{
    // A cell drawn over an older one hides it for good.
    std::erase_if(cells, [&](const Canvas::Cell &old) { return cell.rect.contains(old.rect); });
    // Recorded before the paint event arrives, or paintEvent would take this repaint for a foreign
    // one and wipe the new cell.
    m_ownRepaints += cell.rect;
    update(cell.rect);
    cells.push_back(std::move(cell));
}

void CanvasWidget::paintEvent(QPaintEvent *event)
{
    const QRegion foreign = event->region() - m_ownRepaints;
    // Each own repaint counts once: the next one over the same place is foreign unless addCell
    // asked for it again.
    m_ownRepaints -= event->region();
    if (!foreign.isEmpty())
        std::erase_if(cells, [&](const Canvas::Cell &cell) { return foreign.intersects(cell.rect); });

    // Nothing drawn yet (the form's first frame): the font is not even looked up, which
    // would cost more than the rest of the frame's text.
    if (std::none_of(cells.begin(), cells.end(),
                     [&](const Canvas::Cell &cell) { return event->region().intersects(cell.rect); }))
        return;
    QPainter painter(this);
    painter.setFont(font);
    // drawText takes the baseline, while a cell stores its top: with a top of 10 and an ascent of
    // 11, the text is drawn at 21.
    const int ascent = QFontMetrics(font).ascent();
    for (const Canvas::Cell &cell : cells) {
        if (!event->region().intersects(cell.rect))
            continue;
        painter.fillRect(cell.rect, background);
        painter.setPen(cell.colour);
        painter.drawText(cell.rect.x(), cell.rect.y() + ascent, cell.text);
    }
}

void Canvas::setFontName(const QString &name)
{
    // Debian's metric-compatible stand-ins follow the name asked for.
    QStringList families{name};
    if (name == QLatin1StringView("Courier New"))
        families << QStringLiteral("Liberation Mono") << QStringLiteral("DejaVu Sans Mono");
    else if (name == QLatin1StringView("Tahoma"))
        families << QStringLiteral("Liberation Sans") << QStringLiteral("DejaVu Sans");
    // The name asked for stays first in the list, where fontName() reads it back.
    m_widget->font.setFamilies(families);
}

QString Canvas::fontName() const
{
    return m_widget->font.families().value(0);
}

void Canvas::setFontColour(const QColor &colour)
{
    m_widget->colour = colour;
}

QColor Canvas::fontColour() const
{
    return m_widget->colour;
}

int Canvas::fontPixelHeight() const
{
    return m_widget->font.pixelSize();
}

void Canvas::TextOut(int x, int y, const QString &text)
{
    const QFontMetrics metrics(m_widget->font);
    const QRect rect(x, y, metrics.horizontalAdvance(text), metrics.height());
    // The cell carries the current colour, so a later setFontColour() leaves text already drawn as
    // it was.
    m_widget->addCell({rect, text, m_widget->colour});
}

std::vector<Canvas::Cell> Canvas::cells() const
{
    return m_widget->cells;
}

} // namespace gui
