#include "gui/Image.h"

#include "gui/Exceptions.h"
#include "gui/Form.h"
#include "gui/PictureHelper.h"
#include "gui/Wait.h"

#include "fileio/WholeFile.h"
#include "picture/PictureData.h"

#include <QEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPointer>
#include <QTimer>
#include <QWidget>

namespace gui {

namespace {

// A picture made in memory is stretched here from its pixels; a file's picture is
// decoded and drawn only by the helper, which the panel asks again at a new size.
bool drawnHere(const picture::Picture &picture)
{
    return !picture.data().image.isNull();
}

// Asks the helper and waits for its answer in the wait; Cancelled when the user stopped
// the wait or another request took the helper, the helper's refusal thrown as the
// file's.
picture::helper::Served askAndWait(picture::helper::Request request, Wait &wait, const QString &fileName)
{
    std::optional<picture::helper::Answer> outcome;
    PictureHelper &helper = PictureHelper::instance();
    helper.ask(std::move(request), [&](std::optional<picture::helper::Answer> answer) {
        outcome = std::move(answer);
        wait.finish();
    });
    if (!wait.run()) {
        helper.abandon();
        throw Cancelled();
    }
    if (!outcome)
        throw Cancelled(); // abandoned: another request took the helper
    if (!*outcome)
        throwError(outcome->error(), fileName);
    return std::move(**outcome);
}

} // namespace

// Painted as part of the form: it takes no input of its own. What it shows is drawn once
// into an image of its size in device pixels and kept; a paint copies the part it is
// asked for. A picture loaded from a file is decoded and drawn by the drawing helper as
// it loads, so that a file that cannot be drawn is refused there, and the first paint
// finds it kept. At a new size, pixel ratio or background the helper is asked again, and
// until it answers the old image is shown stretched. Only a picture made in memory (the
// program's own sample) is drawn here.
class ImageWidget : public QWidget {
public:
    explicit ImageWidget(QWidget *parent) : QWidget(parent)
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

    bool stretch = false;
    std::optional<picture::Picture> picture;

    // Drops what is kept, as when the picture changes; the old image of a picture the
    // helper draws stays shown until the new one comes.
    void forget()
    {
        m_stale = true;
        m_refused = {};
        if (!picture || drawnHere(*picture))
            m_kept = QImage();
    }

    QSize pixels() const { return (QSizeF(size()) * devicePixelRatioF()).toSize(); }

    QColor background() const
    {
        // The panel is drawn on the form's background, and a metafile's raster operations
        // combine with it: the image starts as that background, so that it holds the very
        // pixels the picture would give painted straight onto the form.
        const QWidget *form = parentWidget();
        return form ? form->palette().color(form->backgroundRole()) : palette().color(QPalette::Window);
    }

    // What the helper needs to draw a file's bytes as this panel shows them now.
    picture::helper::Request request(picture::Kind kind, QByteArray bytes) const
    {
        picture::helper::Request r;
        r.kind = kind;
        r.bytes = std::move(bytes);
        r.panel = size();
        r.ratio = devicePixelRatioF();
        r.background = background().rgba();
        // Set up as a painter on the panel itself starts.
        r.font = font().toString();
        r.pen = palette().color(foregroundRole()).rgba();
        return r;
    }

    // A picture made in memory drawn here as the panel shows it at its size and pixel ratio now;
    // a null image when the panel has no pixels.
    void drawHere(const picture::Picture &shown, QImage &image) const
    {
        const qreal ratio = devicePixelRatioF();
        image = QImage();
        if (pixels().isEmpty())
            return;
        image = QImage(pixels(), QImage::Format_RGB32);
        image.setDevicePixelRatio(ratio);
        image.fill(background());
        QPainter painter(&image);
        painter.setFont(font());
        painter.setPen(palette().color(foregroundRole()));
        (void)shown.draw(painter, rect());
    }

    // Shows a picture drawn by the helper for the panel as it is now.
    void showDrawn(picture::Picture shown, QImage drawn)
    {
        picture = std::move(shown);
        m_kept = std::move(drawn);
        m_stale = false;
        m_refused = {};
        update();
    }

protected:
    void paintEvent(QPaintEvent *event) override
    {
        if (!picture)
            return;
        const bool fits = keptFits();
        if (!fits && drawnHere(*picture)) {
            drawHere(*picture, m_kept);
            m_stale = false;
        } else if (!fits) {
            redrawElsewhere();
        }
        QPainter painter(this);
        painter.setClipRect(event->rect());
        if (m_kept.size() == pixels() || m_kept.isNull())
            painter.drawImage(QPoint(0, 0), m_kept);
        else
            painter.drawImage(rect(), m_kept);
    }

    void changeEvent(QEvent *event) override
    {
        if (event->type() == QEvent::PaletteChange)
            forget();
        QWidget::changeEvent(event);
    }

private:
    bool keptFits() const
    {
        return !m_stale && m_kept.size() == pixels() && m_kept.devicePixelRatio() == devicePixelRatioF();
    }

    // Asks the helper for the picture at the panel's size, once it is free and if the
    // panel still needs it then, unless it refused that size already; the answer is
    // shown when it comes, if the panel still shows that picture at that size. A refusal
    // leaves the old image.
    void redrawElsewhere()
    {
        if (m_redrawing || m_refused == pixels())
            return;
        m_redrawing = true;
        // What was asked for, noted as the request is made.
        struct Asked {
            const picture::Picture::Data *data = nullptr;
            QSize want;
            qreal ratio = 1.0;
        };
        auto asked = std::make_shared<Asked>();
        QPointer<ImageWidget> self(this);
        PictureHelper::instance().askWhenFree(
            [self, asked]() -> std::optional<picture::helper::Request> {
                if (!self || !self->picture || drawnHere(*self->picture) || self->keptFits())
                    return std::nullopt;
                *asked = {&self->picture->data(), self->pixels(), self->devicePixelRatioF()};
                return self->request(self->picture->kind(), self->picture->data().bytes);
            },
            [self, asked](std::optional<picture::helper::Answer> outcome) {
                if (!self)
                    return;
                self->m_redrawing = false;
                if (!self->picture || &self->picture->data() != asked->data)
                    return;
                if (!outcome) {
                    self->update(); // abandoned: asked again at the next paint
                    return;
                }
                if (!*outcome || self->pixels() != asked->want || self->devicePixelRatioF() != asked->ratio) {
                    if (!*outcome)
                        self->m_refused = asked->want;
                    self->update();
                    return;
                }
                self->m_kept = std::move((*outcome)->panel);
                self->m_stale = false;
                self->update();
            });
    }

    QImage m_kept;
    bool m_stale = false;
    bool m_redrawing = false;
    QSize m_refused; // the size at which the helper last refused the picture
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
    const auto kind = picture::kindForFileName(fileName);
    if (!kind)
        throwError(kind.error(), fileName);
    // Read a piece at a time and then decoded and drawn by the helper, while the window
    // goes on answering: one wait, one "Zrušit", for both.
    Wait wait(QStringLiteral("Kreslí se obrázek…"));
    auto bytes = fileio::readWholeFile(fileName, picture::maxFileSize(*kind),
                                       [&wait](qint64 done, qint64 total) { return wait.keepGoing(done, total); });
    if (!bytes) {
        if (bytes.error().kind == fileio::ErrorKind::Stopped)
            throw Cancelled();
        if (bytes.error().kind == fileio::ErrorKind::TooLarge)
            throwError(picture::invalidPicture(*kind, picture::Refusal::OverBudget), fileName);
        throwError(picture::Error{picture::ErrorKind::CannotOpen, bytes.error().detail}, fileName);
    }

    picture::helper::Served drawn = askAndWait(panel()->request(*kind, *bytes), wait, fileName);
    // Only the file's bytes are kept: the helper makes anything else of them again.
    panel()->showDrawn(picture::keptPicture(*kind, drawn.size, std::move(*bytes)), std::move(drawn.panel));
}

void Image::prepareHelper()
{
    PictureHelper::instance().prepare();
}

void Image::SaveToFile(const QString &fileName) const
{
    if (!hasPicture())
        return;
    const picture::Picture &shown = *panel()->picture;
    std::expected<void, picture::Error> saved;
    if (picture::needsDecodingToSave(shown)) {
        // The helper decodes the kept bytes and encodes the pixels, as a save here would.
        picture::helper::Request request;
        request.operation = picture::helper::Operation::Save;
        request.kind = shown.kind();
        request.bytes = shown.data().bytes;
        Wait wait(QStringLiteral("Ukládá se obrázek…"));
        saved = picture::saveBytes(askAndWait(std::move(request), wait, fileName).saved, fileName);
    } else {
        saved = picture::savePicture(shown, fileName);
    }
    if (!saved)
        throwError(saved.error(), fileName);
}

} // namespace gui
