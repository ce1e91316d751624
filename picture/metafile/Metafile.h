#pragma once

#include "picture/Refusal.h"

#include <QByteArray>
#include <QRect>
#include <QSize>
#include <QStringList>

#include <expected>
#include <memory>

class QPainter;

// Enhanced (EMF) and placeable Windows (WMF) metafiles, recognised by content and
// played through a bounds-checked reader onto a QPainter.
namespace picture::metafile {

class Document;

// Parses and validates the whole file; when it is not a valid enhanced metafile nor a
// valid placeable Windows metafile, why it is not.
std::expected<std::shared_ptr<const Document>, Refusal> parse(const QByteArray &bytes);

// The picture's own size in pixels (from its bounds / frame).
QSize size(const Document &document);

// Plays every record, mapping the picture's bounds onto target.
void play(const Document &document, QPainter &painter, const QRect &target);

// How many plays have run in this process: what keeps a played picture is checked by it.
quint64 playCount();

// The strings the picture's text records draw, decoded by their fonts' character
// sets, in drawing order.
QStringList texts(const Document &document);

} // namespace picture::metafile
