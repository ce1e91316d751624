#pragma once

#include "editor/TextDocument.h"

namespace gui {

class TextPanel;

// Makes text panels known to assistive technology as editable multi-line text; done once
// for the whole program, by the first panel made.
void installTextPanelAccessibility();

// Reports a change of a panel's document as assistive technology expects it: text removed
// and inserted (by typing, undo or redo alike), a new text, the caret's new place.
void announceTextPanelChange(TextPanel *panel, const editor::Change &change);

} // namespace gui
