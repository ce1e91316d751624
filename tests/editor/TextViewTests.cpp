// The view on its own: it follows its document without a widget telling it how.
#include "ViewFixture.h"

#include <functional>
#include <memory>

using namespace Qt::StringLiterals;

TEST_F(ViewParts, FollowsItsDocumentAndKeepsTheCaretInView)
{
    // 40 lines of 11 pixels on a 100-pixel surface: the last ones are far below.
    QStringList lines;
    for (int i = 0; i < 40; ++i)
        lines << u"line %1"_s.arg(i);
    document.setText(lines.join(u"\r\n"_s));
    EXPECT_EQ(viewport.top().segment.line, 0);
    const int repaints = surface.repaints;

    document.setCaret(document.size());
    EXPECT_GT(surface.repaints, repaints) << "a caret move asks for no repaint";
    EXPECT_GT(viewport.top().segment.line, 30) << "the caret was not brought into view";
    const QRect caret = viewport.characterRect(document.cursor());
    EXPECT_TRUE(surface.area().contains(caret)) << caret.y();

    // An edit brings its caret into view too, scrolling the least: the caret's row (the
    // start of the second line) comes to the top.
    document.replace(0, 0, u"new\r\n"_s);
    EXPECT_EQ(viewport.top().segment.line, 1);
    EXPECT_EQ(viewport.characterRect(document.cursor()).topLeft(), viewport.origin());

    // A new text shows from its top, with no word being composed left from the old one.
    cache.setPreedit(u"xyz"_s, 1, {});
    document.setText(u"ab"_s);
    EXPECT_EQ(viewport.top().segment.line, 0);
    EXPECT_FALSE(cache.hasPreedit());
    EXPECT_EQ(cache.layout({0, 0}).preeditAreaText(), QString());
}

// One document in two views (a split window): each follows every change; when one is
// closed, the other goes on following edits, undo and redo, and nothing reaches the one
// that is gone (under AddressSanitizer, a call into it is a use after free).
TEST(TwoViews, OneClosedTheOtherGoesOn)
{
    editor::TextDocument document;
    FixedSurface keptSurface;
    FixedSurface closedSurface;
    editor::TextView kept(document, keptSurface);
    auto closed = std::make_unique<editor::TextView>(document, closedSurface);

    QStringList lines;
    for (int i = 0; i < 40; ++i)
        lines << u"line %1"_s.arg(i);
    document.setText(lines.join(u"\r\n"_s));
    document.setCaret(document.size());
    for (const editor::TextView *view : {&kept, closed.get()}) {
        EXPECT_GT(view->viewport().top().segment.line, 30) << "a view did not follow the caret";
    }
    const int closedRepaints = closedSurface.repaints;
    closed.reset();

    const struct {
        const char *name;
        std::function<void()> step;
        int topLine; // the first line the kept view shows after the step; -1: far down
    } steps[] = {
        {"caret to the start", [&] { document.setCaret(0); }, 0},
        {"caret to the end", [&] { document.setCaret(document.size()); }, -1},
        {"edit at the start", [&] { document.replace(0, 0, u"new\r\n"_s); }, 1},
        {"undo", [&] { document.undo(); }, 0},
        {"redo, the caret already in view", [&] { document.redo(); }, 0},
        {"new text", [&] { document.setText(u"short"_s); }, 0},
    };
    for (const auto &s : steps) {
        SCOPED_TRACE(s.name);
        const int repaints = keptSurface.repaints;
        s.step();
        EXPECT_GT(keptSurface.repaints, repaints);
        if (s.topLine >= 0)
            EXPECT_EQ(kept.viewport().top().segment.line, s.topLine);
        else
            EXPECT_GT(kept.viewport().top().segment.line, 30);
        EXPECT_TRUE(keptSurface.area().contains(kept.viewport().characterRect(document.cursor())));
    }
    EXPECT_EQ(closedSurface.repaints, closedRepaints) << "a closed view still follows its document";
}
