#pragma once

#include "picture/Picture.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QColor>
#include <QImage>
#include <QSize>
#include <QString>

#include <expected>
#include <optional>

// What the program and its drawing helper, dialogy-picture, say to each other over the
// helper's standard input and output. Each message is a frame: a fixed head (a magic
// word, the protocol's version, the length of what follows) and a body read through a
// bounded cursor. Both sides check everything they read: the helper reads a file's bytes
// that anybody may have made, and the program reads what a helper that may have been
// taken over by such a file answers.
namespace picture::helper {

// The head of every frame: magic, version, body length, 16 bytes in all.
inline constexpr qsizetype FrameHeadSize = 16;
inline constexpr quint32 RequestMagic = 0x51525044; // "DPRQ"
inline constexpr quint32 AnswerMagic = 0x4E415044;  // "DPAN"
inline constexpr quint32 ProtocolVersion = 2;

// A panel no larger than this is drawn; a larger one is not asked for. The largest
// screens have 8K pixels; the panel's size times its pixel ratio is held to it too.
inline constexpr int MaxPanelSide = 16384;

// The most bytes one request may carry: the largest file of any kind and its head.
qint64 maxRequestBody();
struct Request;
// The most bytes the answer to a request may carry: for a drawing, the panel's image at
// the size asked for; for a save, the largest file a save of the kind writes; with their
// heads. Nothing of a decoded picture crosses.
qint64 maxAnswerBody(const Request &request);

// What a request asks of the helper.
enum class Operation : quint32 {
    Draw = 0, // the panel's image of the picture
    Save = 1, // the bytes a save of the picture writes (made from its decoded pixels)
};

// Everything the helper needs to draw a file's picture as the panel would, or to make
// what a save writes of it (then the panel's fields are not used).
struct Request {
    Operation operation = Operation::Draw;
    Kind kind = Kind::Bitmap;
    QByteArray bytes;    // the whole file
    QSize panel{0, 0};   // in device-independent pixels
    double ratio = 1.0;  // device pixels per device-independent pixel
    QRgb background = 0; // what the panel's image starts as
    QString font;        // QFont::toString() of the panel's font
    QRgb pen = 0;        // the colour the panel's painter starts with
};

// What the helper made of a request: the picture's own size, and for a drawing the
// panel's image (null for an empty panel), for a save the file's bytes (empty when the
// picture is too large for its format, as savedBytes() gives them).
struct Served {
    QSize size;
    QImage panel;
    QByteArray saved;
};

// The helper's refusal: the picture error as its own loader gave it.
using Answer = std::expected<Served, Error>;

// The length in a frame's head, or nullopt for a head of the wrong magic or version, or
// a length over maxBody.
std::optional<qint64> frameBodyLength(QByteArrayView head, quint32 magic, qint64 maxBody);

// Whole frames, head and body.
QByteArray encodeRequest(const Request &request);
QByteArray encodeAnswer(const Answer &answer);

// Bodies (without the head). Nothing is returned for a body that is not exactly one
// well-formed message within the limits above.
std::optional<Request> decodeRequest(QByteArrayView body);
std::optional<Answer> decodeAnswer(QByteArrayView body, const Request &askedFor);

// The request's head alone, to be sent before its bytes, which need no copy.
QByteArray requestHead(const Request &request);

// The panel's size in device pixels, as the helper draws it.
QSize panelPixels(const Request &request);

} // namespace picture::helper
