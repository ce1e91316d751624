#pragma once

#include "picture/Refusal.h"

#include <QByteArrayView>
#include <QSize>

#include <expected>

namespace picture {

struct IconEntry {
    int index = 0; // position in the directory, as image readers number them
    QSize size;
    int bitCount = 0;
};

// Checks an icon file's directory and that each entry's data is a PNG or a DIB agreeing
// with the entry. Returns the entry to show: the 32 x 32 one with the most colours when
// there is one, else the largest; when the directory is not valid, why it is not.
std::expected<IconEntry, Refusal> checkIconDirectory(QByteArrayView file);

} // namespace picture
