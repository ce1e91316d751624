/*
 * Feeds bytes to a relay in chosen pieces and compares the lines its callback receives with the
 * expected ones. The callback copies each view into a string, so the checks can run after the
 * pieces are gone. One test covers splitting, replacing and cutting of single lines, the other the
 * limit on the total and its reset.
 */
#include "gui/ErrorRelay.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::vector<std::string> relayed(const std::vector<QByteArray> &pieces, bool finish = true)
{
    std::vector<std::string> lines;
    gui::ErrorRelay relay("helper", [&](QByteArrayView line) { lines.emplace_back(line.data(), size_t(line.size())); });
    for (const QByteArray &piece : pieces)
        relay.take(piece);
    if (finish)
        relay.finish();
    return lines;
}

TEST(ErrorRelay, PassesLinesWithTheNameAndHoldsTheChildToItsBounds)
{
    // Both long cases need MaxLine to be no more than 900, because the pieced one supplies just
    // three times 300 bytes before its newline.
    const QByteArray longLine(2000, 'a');
    const std::string cut = "helper: " + std::string(gui::ErrorRelay::MaxLine, 'a') + "\n";
    const struct Case {
        const char *name;
        std::vector<QByteArray> pieces;
        std::vector<std::string> want;
    } cases[] = {
        {"two lines in one piece", {"one\ntwo\n"}, {"helper: one\n", "helper: two\n"}},
        {"a line in three pieces", {"pic", "tu", "re\n"}, {"helper: picture\n"}},
        {"an unfinished line at the end", {"last words"}, {"helper: last words\n"}},
        {"an empty line", {"\n"}, {"helper: \n"}},
        {"Czech passes as it is", {"obrázek\n"}, {"helper: obrázek\n"}},
        {"a terminal's escape sequence loses its escape", {"\x1b]0;owned\x07 \x1b[2J\r\n"},
         {"helper: ?]0;owned? ?[2J?\n"}},
        {"a long line is cut", {longLine + "\nnext\n"}, {cut, "helper: next\n"}},
        {"a long line in pieces is cut once", {longLine.first(300), longLine.first(300), longLine.first(300), "\nnext\n"},
         {cut, "helper: next\n"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(relayed(c.pieces), c.want);
    }
}

TEST(ErrorRelay, AFloodEndsInOneNoteAndANewChildGetsAFreshAllowance)
{
    const QByteArray line = QByteArray(99, 'x') + '\n';
    std::vector<std::string> lines;
    gui::ErrorRelay relay("helper", [&](QByteArrayView l) { lines.emplace_back(l.data(), size_t(l.size())); });
    for (int i = 0; i < 10000; ++i)
        relay.take(line);
    // Each line is charged 99 bytes, without its newline or the name in front; the 1 added is the
    // closing note.
    ASSERT_EQ(lines.size(), size_t(gui::ErrorRelay::MaxRelayed / 99 + 1));
    EXPECT_EQ(lines.back(), "helper: (more output dropped)\n");

    // This piece has no newline, so a restart that kept it would put it in front of "new".
    relay.take("half a line of the old child");
    relay.restart();
    lines.clear();
    relay.take("new\n");
    EXPECT_EQ(lines, std::vector<std::string>{"helper: new\n"});
}

} // namespace
