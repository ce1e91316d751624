/*
 * Turns one request body into one answer frame: decoded, loaded, then either saved again or
 * painted. A refusal is encoded as an answer like any result, so only a body that does not decode
 * yields nothing.
 */
#include "picture/helper/Serve.h"

#include "picture/PictureData.h"

#include <QFont>
#include <QPainter>

#include <new>

namespace picture::helper {

Answer serve(const Request &request)
{
    const auto loaded = loadPictureFromBytes(request.kind, request.bytes);
    if (!loaded)
        return std::unexpected(loaded.error());
    Served served;
    served.size = loaded->size();
    if (request.operation == Operation::Save) {
        served.saved = savedBytes(*loaded);
        return served;
    }
    const QSize pixels = panelPixels(request);
    if (!pixels.isEmpty()) {
        QImage image(pixels, QImage::Format_RGB32);
        // QImage reports a failed allocation by being null, not by throwing, so the catch in
        // answerRequestBody would miss it.
        if (image.isNull())
            return std::unexpected(invalidPicture(request.kind, Refusal::OverBudget));
        // Set before the painter opens, so drawing stays in panel units: at ratio 2, a 400 by 300
        // panel covers 800 by 600 pixels.
        image.setDevicePixelRatio(request.ratio);
        image.fill(QColor::fromRgba(request.background));
        QPainter painter(&image);
        QFont font;
        if (!request.font.isEmpty())
            font.fromString(request.font);
        painter.setFont(font);
        painter.setPen(QColor::fromRgba(request.pen));
        const auto shown = loaded->draw(painter, QRect(QPoint(0, 0), request.panel));
        // The painter must let go of the image before it is moved into the answer.
        painter.end();
        if (!shown)
            return std::unexpected(shown.error());
        served.panel = std::move(image);
    }
    return served;
}

std::optional<QByteArray> answerRequestBody(QByteArrayView body)
{
    const auto request = decodeRequest(body);
    if (!request)
        return std::nullopt;
    try {
        return encodeAnswer(serve(*request));
    } catch (const std::bad_alloc &) {
        return encodeAnswer(std::unexpected(invalidPicture(request->kind, Refusal::OverBudget)));
    }
}

} // namespace picture::helper
