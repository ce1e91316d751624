// The view parts of the editor on a fixed surface, without a widget: a document, its
// layout cache and viewport following its changes, and caret motion over them.
#pragma once

#include "editor/CaretMotion.h"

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
};

class ViewParts : public ::testing::Test {
protected:
    FixedSurface surface;
    editor::TextDocument document;
    editor::LayoutCache cache{document, surface};
    editor::Viewport viewport{cache, surface};
    editor::CaretMotion motion{cache, viewport};

    void SetUp() override
    {
        document.subscribe([this](const editor::Change &change) {
            cache.apply(change);
            viewport.apply(change);
        });
    }
};
