#pragma once

#include <QColor>

namespace gui {

// The few system colours the design names. Button face and window text come from the
// palette; the rest keep the classic desktop values, light enough under window text.
enum class SystemColour { ButtonFace, WindowText, InactiveCaptionText };

QColor systemColour(SystemColour colour);

} // namespace gui
