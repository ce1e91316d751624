#pragma once

#include <QString>
#include <QStringView>

// The two line break rules for text that comes in or goes out as a string rather than a
// file: the text panel holds CR LF between lines, as the files it saves do; other
// programs (the clipboard) expect LF. Reading a file applies the first rule in its own
// decoding pass.
namespace textfile {

// The text with every line break (CR LF, a lone CR, a lone LF) as CR LF; LF CR is two
// breaks. Nothing else changes.
QString withCrLfBreaks(QStringView text);

// The text with every CR LF as LF; a lone CR or LF stays as it is.
QString withLfBreaks(QString text);

} // namespace textfile
