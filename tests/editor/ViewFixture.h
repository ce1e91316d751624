// The editor's view on a fixed surface, without a widget: a document and the view that
// follows its changes, as a widget would host it.
#pragma once

#include "editor/TextView.h"

#include <gtest/gtest.h>

class FixedSurface : public editor::Surface {
public:
    QRect area() const override { return {0, 0, 200, 100}; }
    QFont font() const override
    {
        QFont f;
        f.setFamilies({QStringLiteral("DejaVu Sans")});
        f.setPixelSize(11);
        return f;
    }
    int cursorWidth() const override { return 1; }
    bool hasFocus() const override { return false; }
    void repaint() override { ++repaints; }

    int repaints = 0;
};

class ViewParts : public ::testing::Test {
protected:
    FixedSurface surface;
    editor::TextDocument document;
    editor::TextView view{document, surface};
    editor::LayoutCache &cache = view.cache();
    editor::Viewport &viewport = view.viewport();
    const editor::CaretMotion &motion = view.motion();
};
