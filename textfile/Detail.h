#pragma once

#include <QString>

// Pieces of the text file code that the tests look at directly.
namespace textfile::detail {

// The text without trailing spaces, control characters and full stops.
QString trimmedErrorText(QString text);

} // namespace textfile::detail
