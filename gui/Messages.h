#pragma once

#include <QString>

namespace gui {

// The information window: the text, no icon, one OK button, the application's title.
// Returns when the user presses OK.
void ShowMessage(const QString &text);

} // namespace gui
