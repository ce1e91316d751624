#pragma once

#include "editor/TextDocument.h"

#include <memory>
#include <vector>

class QAccessibleEvent;

namespace gui {

class TextPanel;

// Makes text panels known to assistive technology as editable multi-line text; done once
// for the whole program, by the first panel made.
void installTextPanelAccessibility();

// Where the caret and the anchor stood: a change of the selection is told by it.
struct CaretAndAnchor {
    qsizetype cursor = 0;
    qsizetype anchor = 0;
    bool operator==(const CaretAndAnchor &) const = default;
};

// The events that report a change of a panel's document as assistive technology expects
// it: text removed and inserted (by typing, undo or redo alike), a new text, the caret's
// new place when it moved from `before`, and the selection whenever it changed from
// `before` (also when it went).
std::vector<std::unique_ptr<QAccessibleEvent>> accessibleEvents(TextPanel *panel, const editor::Change &change,
                                                                CaretAndAnchor before);
// Whether assistive technology listens: only then are events built and sent.
bool accessibilityListens();
// Sends them, when assistive technology listens.
void announceTextPanelChange(TextPanel *panel, const editor::Change &change, CaretAndAnchor before);

} // namespace gui
