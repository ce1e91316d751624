/*
 * Looks a colour up in the application's current palette at each call, except the fixed inactive
 * caption text; an unlisted value gives an invalid QColor.
 */
#include "gui/SystemColours.h"

#include <QApplication>
#include <QPalette>

namespace gui {

QColor systemColour(SystemColour colour)
{
    switch (colour) {
    case SystemColour::ButtonFace:
        return QApplication::palette().color(QPalette::Button);
    case SystemColour::WindowText:
        return QApplication::palette().color(QPalette::WindowText);
    case SystemColour::InactiveCaptionText:
        return QColor(0xD4, 0xD0, 0xC8);
    }
    return {};
}

} // namespace gui
