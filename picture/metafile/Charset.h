#pragma once

#include <QByteArrayView>
#include <QString>

namespace picture::metafile::detail {

// Decodes 8-bit metafile text by the font's character set (LOGFONT lfCharSet):
// the Windows code page that set stands for, Latin-1 for sets without one.
QString decodeCharsetText(QByteArrayView bytes, int charset);

} // namespace picture::metafile::detail
