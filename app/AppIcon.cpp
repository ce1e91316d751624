/*
 * Paints the icon as layers of filled shapes, later ones over earlier: the tile, then the page,
 * then the picture. All coordinates are units of a 64-unit square, and one scale on the painter
 * turns them into pixels for the size asked.
 */
#include "app/AppIcon.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

QImage drawAppIcon(int size)
{
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds uninitialised pixels, and the area outside the rounded tile is never
    // painted, so it must be cleared first.
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.scale(size / 64.0, size / 64.0); // drawn on a 64 × 64 grid

    // The tile.
    QLinearGradient sky(0, 0, 0, 64);
    sky.setColorAt(0, QColor(0x3A, 0x7B, 0xD5));
    sky.setColorAt(1, QColor(0x1C, 0x4E, 0x9A));
    p.setPen(Qt::NoPen);
    p.setBrush(sky);
    p.drawRoundedRect(QRectF(2, 2, 60, 60), 10, 10);

    // A text page with a folded corner and its lines.
    QPainterPath page;
    page.moveTo(9, 10);
    page.lineTo(27, 10);
    page.lineTo(33, 16);
    page.lineTo(33, 54);
    page.lineTo(9, 54);
    page.closeSubpath();
    p.setBrush(QColor(0xFA, 0xFA, 0xF5));
    p.drawPath(page);
    p.setBrush(QColor(0xC8, 0xC8, 0xC0));
    p.drawPolygon(QPolygonF({QPointF(27, 10), QPointF(33, 16), QPointF(27, 16)}));
    p.setPen(QPen(QColor(0x40, 0x40, 0x48), 2, Qt::SolidLine, Qt::RoundCap));
    // Five lines, at 22, 28, 34, 40 and 46; the last stops short like the end of a paragraph.
    for (int y = 22; y <= 46; y += 6)
        p.drawLine(QPointF(13, y), QPointF(y == 46 ? 22 : 29, y));

    // A small picture: sun and hills in a frame.
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0xFA, 0xFA, 0xF5));
    p.drawRect(QRectF(36, 22, 20, 22));
    p.setBrush(QColor(0x9E, 0xD8, 0xF5));
    p.drawRect(QRectF(38, 24, 16, 18));
    p.setBrush(QColor(0xFF, 0xC8, 0x20));
    p.drawEllipse(QPointF(49, 29), 3, 3);
    p.setBrush(QColor(0x2E, 0x9E, 0x48));
    p.drawPolygon(QPolygonF({QPointF(38, 42), QPointF(44, 33), QPointF(49, 38), QPointF(51, 36), QPointF(54, 40),
                             QPointF(54, 42)}));
    return image;
}
