// The one mapping between text positions and layout positions, with a preedit at the caret.
#include "ViewFixture.h"

using namespace Qt::StringLiterals;

TEST_F(ViewParts, OneMappingBetweenTextAndLayoutWithAPreedit)
{
    document.setText(u"ab\r\ncd"_s);
    document.setCaret(5); // between c and d
    cache.setPreedit(u"xyz"_s, 1, {});
    const editor::Segment line1{1, 0};
    struct Row {
        qsizetype text;
        int display;
    };
    for (const Row row : {Row{4, 0}, Row{5, 1}, Row{6, 5}}) {
        EXPECT_EQ(cache.toDisplay(line1, row.text), row.display) << "text " << row.text;
        EXPECT_EQ(cache.toText(line1, row.display), row.text) << "display " << row.display;
    }
    // Inside the preedit is the caret; other lines have none.
    EXPECT_EQ(cache.toText(line1, 3), 5);
    EXPECT_EQ(cache.toDisplay({0, 0}, 2), 2);
    EXPECT_EQ(cache.layout(line1).text(), u"cd"_s);
    EXPECT_EQ(cache.layout(line1).preeditAreaText(), u"xyz"_s);
    // The preedit's cursor is part of the caret's rectangle.
    const QRect withPreedit = viewport.characterRect(5);
    cache.clearPreedit();
    EXPECT_GT(withPreedit.x(), viewport.characterRect(5).x());
}
