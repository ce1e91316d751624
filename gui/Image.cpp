#include "gui/Image.h"

#include "gui/Exceptions.h"
#include "gui/Form.h"

#include <QPainter>
#include <QWidget>

namespace gui {

// Painted as part of the form: it takes no input of its own.
class ImageWidget : public QWidget {
public:
    explicit ImageWidget(QWidget *parent) : QWidget(parent)
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

    bool stretch = false;
    std::optional<picture::Picture> picture;

protected:
    void paintEvent(QPaintEvent *) override
    {
        if (!picture)
            return;
        QPainter painter(this);
        picture->draw(painter, rect());
    }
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
    panel()->update();
}

// Throws the failure a picture operation reported, as the error window will show it.
[[noreturn]] static void fail(const picture::Error &error, const QString &fileName)
{
    switch (error.kind) {
    case picture::ErrorKind::UnknownExtension:
        throw InvalidContent(QStringLiteral("Unknown picture file extension (.%1)").arg(error.detail));
    case picture::ErrorKind::CannotOpen:
        throw OpenError(fileName, error.detail);
    case picture::ErrorKind::CannotCreate:
        throw CreateError(fileName, error.detail);
    default:
        throw InvalidPicture(error.detail, error.reason);
    }
}

void Image::LoadFromFile(const QString &fileName)
{
    auto loaded = picture::loadPicture(fileName);
    if (!loaded)
        fail(loaded.error(), fileName);
    setPicture(std::move(*loaded));
}

void Image::SaveToFile(const QString &fileName) const
{
    if (!hasPicture())
        return;
    const auto saved = picture::savePicture(*panel()->picture, fileName);
    if (!saved)
        fail(saved.error(), fileName);
}

} // namespace gui
