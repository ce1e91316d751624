#pragma once

#include "gui/Canvas.h"
#include "gui/Control.h"

#include <QColor>
#include <QFont>
#include <QList>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>
#include <initializer_list>

class QWidget;

namespace gui {

class FormWidget;
class CanvasWidget;

// A top-level window whose controls sit at fixed pixels in its client area.
class Form {
public:
    Form();
    virtual ~Form();
    Form(const Form &) = delete;
    Form &operator=(const Form &) = delete;

    QWidget *widget() const;

    // Outer size, frame included, as the window manager reports it once shown.
    void setOuterSize(int width, int height);
    int width() const;
    int height() const;
    QSize clientSize() const;

    void setCaption(const QString &caption);
    QString caption() const;

    // Button face background, window-text colour, "Tahoma" at 11 px; where Tahoma is
    // missing, a Debian sans at the height where its letters are as narrow.
    void setDesignFont(const QString &family, int pixelHeight);

    void setTabOrder(std::initializer_list<const Control *> controls);

    void show();
    bool isVisible() const;

    // The form's drawing surface; it takes the form's font and colours at creation.
    Canvas &canvas() { return m_canvas; }

    // Runs once after construction, inside the application's guard.
    std::function<void()> onCreate;
    void created();

    // Files dropped onto the window (a file manager's text/uri-list): the file: addresses
    // among them, as given; runs inside the application's guard. Unset, the window takes
    // no drops.
    std::function<void(const QList<QUrl> &)> onDropFiles;

private:
    FormWidget *m_widget;
    QFont m_designFont;
    CanvasWidget *m_canvasWidget;
    Canvas m_canvas;
};

} // namespace gui
