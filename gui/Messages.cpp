/*
 * Shows a text in a modal box parented to the active window.
 */
#include "gui/Messages.h"

#include "gui/Application.h"

#include <QApplication>
#include <QMessageBox>

namespace gui {

void ShowMessage(const QString &text)
{
    QMessageBox box(QMessageBox::NoIcon, Application::instance()->title(), text, QMessageBox::Ok,
                    QApplication::activeWindow());
    // Spins a nested event loop, so timers still fire before this returns.
    box.exec();
}

} // namespace gui
