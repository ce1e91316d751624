#pragma once

#include "picture/helper/Protocol.h"

#include <QByteArray>
#include <QByteArrayView>

#include <optional>

// What the drawing helper does with a request: the decoding and drawing that the program
// itself never does. Linked by the helper, its tests and its fuzzer, not by the program.
namespace picture::helper {

// Draws the picture as the panel draws it, or makes the bytes its save writes. A file its
// kind refuses, or whose drawing is refused, gives that refusal.
Answer serve(const Request &request);

// Reads one request body, serves it, and gives the answer's frame; a body that is not a
// well-formed request gives nothing (the helper then ends). Memory that runs out while
// serving refuses the file as over budget.
std::optional<QByteArray> answerRequestBody(QByteArrayView body);

} // namespace picture::helper
