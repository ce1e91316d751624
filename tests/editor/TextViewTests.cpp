// The view on its own: it follows its document without a widget telling it how.
#include "ViewFixture.h"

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
