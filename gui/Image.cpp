#include "gui/Image.h"

#include "gui/Exceptions.h"
#include "gui/Form.h"

#include <QEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QWidget>

#include <expected>

namespace gui {

// Painted as part of the form: it takes no input of its own. What it shows is drawn once
// into an image of its size in device pixels and kept; a paint copies the part it is
// asked for. A metafile is thus played again only when the panel's size, its device
// pixel ratio or the form's background changes, not on every tick of the banner that
// draws over the panel. A picture loaded from a file is drawn as it loads, so that a
// metafile too costly to play is refused there, and the first paint finds it kept.
class ImageWidget : public QWidget {
public:
    explicit ImageWidget(QWidget *parent) : QWidget(parent)
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

    bool stretch = false;
    std::optional<picture::Picture> picture;

    // Drops what is kept, as when the picture changes.
    void forget() { m_kept = QImage(); }

    // The picture drawn as the panel shows it at its size and pixel ratio now; a null
    // image when the panel has no pixels. Fails when the picture refused the drawing (a
    // metafile over its work budget), the image then holding what was drawn.
    std::expected<void, picture::Error> drawNow(const picture::Picture &shown, QImage &image) const
    {
        const qreal ratio = devicePixelRatioF();
        const QSize pixels = (QSizeF(size()) * ratio).toSize();
        image = QImage();
        if (pixels.isEmpty())
            return {};
        image = QImage(pixels, QImage::Format_RGB32);
        image.setDevicePixelRatio(ratio);
        // The panel is drawn on the form's background, and a metafile's raster operations
        // combine with it: the image starts as that background, so that it holds the very
        // pixels the picture would give painted straight onto the form.
        const QWidget *form = parentWidget();
        image.fill(form ? form->palette().color(form->backgroundRole()) : palette().color(QPalette::Window));
        QPainter painter(&image);
        // Set up as a painter on the panel itself starts.
        painter.setFont(font());
        painter.setPen(palette().color(foregroundRole()));
        return shown.draw(painter, rect());
    }

    // Shows a picture already drawn by drawNow.
    void showDrawn(picture::Picture shown, QImage drawn)
    {
        picture = std::move(shown);
        m_kept = std::move(drawn);
        update();
    }

protected:
    void paintEvent(QPaintEvent *event) override
    {
        if (!picture)
            return;
        const qreal ratio = devicePixelRatioF();
        const QSize pixels = (QSizeF(size()) * ratio).toSize();
        // At a new size or ratio a metafile over its budget there can only be shown as
        // drawn up to where the budget ran out: a paint has no one to refuse to.
        if (m_kept.size() != pixels || m_kept.devicePixelRatio() != ratio)
            (void)drawNow(*picture, m_kept);
        QPainter painter(this);
        painter.setClipRect(event->rect());
        painter.drawImage(QPoint(0, 0), m_kept);
    }

    void changeEvent(QEvent *event) override
    {
        if (event->type() == QEvent::PaletteChange)
            forget();
        QWidget::changeEvent(event);
    }

private:
    QImage m_kept;
};

Image::Image(Form &owner) : Control(new ImageWidget(owner.widget()))
{
    // Painted on the form itself: below the form's drawing surface.
    m_widget->lower();
}

ImageWidget *Image::panel() const
{
    return static_cast<ImageWidget *>(m_widget);
}

void Image::setStretch(bool stretch)
{
    panel()->stretch = stretch;
    panel()->forget();
    panel()->update();
}

bool Image::stretch() const
{
    return panel()->stretch;
}

bool Image::hasPicture() const
{
    return panel()->picture.has_value();
}

const std::optional<picture::Picture> &Image::picture() const
{
    return panel()->picture;
}

void Image::setPicture(std::optional<picture::Picture> picture)
{
    panel()->picture = std::move(picture);
    panel()->forget();
    panel()->update();
}

void Image::LoadFromFile(const QString &fileName)
{
    auto loaded = picture::loadPicture(fileName);
    if (!loaded)
        throwError(loaded.error(), fileName);
    QImage drawn;
    const auto shown = panel()->drawNow(*loaded, drawn);
    if (!shown)
        throwError(shown.error(), fileName);
    panel()->showDrawn(std::move(*loaded), std::move(drawn));
}

void Image::SaveToFile(const QString &fileName) const
{
    if (!hasPicture())
        return;
    const auto saved = picture::savePicture(*panel()->picture, fileName);
    if (!saved)
        throwError(saved.error(), fileName);
}

} // namespace gui
