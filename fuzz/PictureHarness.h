#pragma once

#include "picture/Picture.h"

#include <cstddef>
#include <cstdint>

// What every picture fuzzer does with one input: load it as its kind, check the outcome
// is a picture of that kind or that kind's own error, and draw the picture into a panel
// of the main window's size (metafile records are only played at drawing time).
namespace fuzz {

// Starts an offscreen QGuiApplication (fonts, image plugins) and silences Qt's
// warnings, which hostile inputs produce by the thousand.
void startGui();

void loadAndDraw(picture::Kind kind, const std::uint8_t *data, std::size_t size);

} // namespace fuzz
