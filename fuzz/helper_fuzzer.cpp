// The drawing helper's entry point: a request's body as the helper reads it from its
// input (kind, panel, font, the file's bytes), served as the helper serves it. Whatever
// the helper answers must be an answer the program takes.
#include "PictureHarness.h"

#include "picture/helper/Serve.h"

#include <cstdlib>

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    fuzz::startGui();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    using namespace picture::helper;
    const QByteArrayView body(reinterpret_cast<const char *>(data), qsizetype(size));
    const auto request = decodeRequest(body);
    // Panels beyond a large screen's pixels cost memory and time, not paths.
    if (request) {
        const QSizeF pixels = QSizeF(request->panel) * request->ratio;
        if (pixels.width() * pixels.height() > 1920.0 * 1200.0)
            return 0;
    }
    const auto answer = answerRequestBody(body);
    if (request.has_value() != answer.has_value())
        std::abort(); // a well-formed request is always answered, a malformed one never
    if (!answer)
        return 0;
    const auto length = frameBodyLength(QByteArrayView(*answer).first(FrameHeadSize), AnswerMagic,
                                        maxAnswerBody(*request));
    if (!length || *length != answer->size() - FrameHeadSize)
        std::abort();
    if (!decodeAnswer(QByteArrayView(*answer).sliced(FrameHeadSize), *request))
        std::abort(); // the program would refuse what its own helper said
    return 0;
}
