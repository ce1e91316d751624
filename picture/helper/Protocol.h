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
inline constexpr quint32 ProtocolVersion = 1;

// A panel no larger than this is drawn; a larger one is not asked for. The largest
// screens have 8K pixels; the panel's size times its pixel ratio is held to it too.
inline constexpr int MaxPanelSide = 16384;

// The most bytes one request may carry: the largest file of any kind and its head.
qint64 maxRequestBody();
struct Request;
// The most bytes the answer to a request may carry: the panel's image at the size asked
// for and a decoded picture of the largest the decoders give, with their heads.
qint64 maxAnswerBody(const Request &request);

// Everything the helper needs to draw a file's picture as the panel would.
struct Request {
    Kind kind = Kind::Bitmap;
    QByteArray bytes;    // the whole file
    QSize panel;         // in device-independent pixels
    double ratio = 1.0;  // device pixels per device-independent pixel
    QRgb background = 0; // what the panel's image starts as
    QString font;        // QFont::toString() of the panel's font
    QRgb pen = 0;        // the colour the panel's painter starts with
};

// A drawn picture: its own size, the panel's image (null for an empty panel), and the
// decoded picture that the program keeps for kinds drawn from one (null for metafiles).
struct Drawn {
    QSize size;
    QImage panel;
    QImage decoded;
};

// The helper's refusal: the picture error as its own loader gave it.
using Answer = std::expected<Drawn, Error>;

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

// Draws the picture as the panel draws it, and decodes what the program keeps: what the
// helper does with each request. A file its kind refuses, or whose drawing is refused,
// gives that refusal.
Answer serve(const Request &request);

// Reads one request body, serves it, and gives the answer's frame; a body that is not a
// well-formed request gives nothing (the helper then ends).
std::optional<QByteArray> answerRequestBody(QByteArrayView body);

} // namespace picture::helper
