/*
 * Hands the fuzzer's input, unchanged and whole, to the shared harness as a bitmap.
 */
#include "PictureHarness.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    fuzz::startGui();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    fuzz::loadAndDraw(picture::Kind::Bitmap, data, size);
    return 0;
}
