// The editor's model without a widget: the undo history's steps, positions kept on
// character boundaries, and the one change value every listener hears.
#include "editor/TextDocument.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

using namespace Qt::StringLiterals;
using editor::Anchor;
using editor::Change;
using editor::Merge;
using editor::TextDocument;

namespace {

// Every change a document announces, as heard.
struct Heard {
    // Declared before the subscription, so it exists before a change can arrive and is destroyed
    // after the listening has ended.
    std::vector<Change> changes;
    editor::Subscription subscription;
    // The listener captures this, so a Heard has to stay where it was built; a copied or moved one
    // would leave the listener writing to the old object.
    explicit Heard(TextDocument &document)
        : subscription(document.subscribe([this](const Change &change) {
              changes.push_back(change);
              changes.back().previous = nullptr; // valid only while announced
          }))
    {
    }
};

} // namespace

// Each row makes its edits on a new document, then undoes them one by one against the listed
// texts. The list must be complete: after its last entry nothing may be left to undo. Redoing
// everything must then lead back to the text before the first undo.
TEST(TextDocument, UndoStepsFollowWordsAndKindsOfEdit)
{
    struct Row {
        const char *name;
        std::function<void(TextDocument &)> edits;
        std::vector<QString> afterEachUndo; // the text after one undo, two, ...
    };
    auto type = [](TextDocument &d, QStringView text) {
        // One call per unit, as separate key presses would come, so joining them into steps is
        // left to the document.
        for (QChar c : text)
            d.replaceSelection(QStringView(&c, 1), Merge::Typing);
    };
    // Takes the unit before the cursor, so the cursor must not be at 0.
    auto backspace = [](TextDocument &d) { d.replace(d.cursor() - 1, 1, {}, Merge::Backspace); };
    auto del = [](TextDocument &d) { d.replace(d.cursor(), 1, {}, Merge::Delete); };
    // Spaces belong to the step of the word before them: undoing "one  two three" first takes
    // "three" and leaves the space after "two".
    const Row rows[] = {
        {"a word with its spaces is one step", [&](TextDocument &d) { type(d, u"one  two three"); },
         {u"one  two "_s, u"one  "_s, u""_s}},
        {"a caret move closes the step",
         [&](TextDocument &d) {
             type(d, u"ab");
             // The caret comes back to 2, where typing stopped, so the position alone can't tell
             // that the step is over; the move itself has to close it.
             d.setCaret(1);
             d.setCaret(2);
             type(d, u"cd");
         },
         {u"ab"_s, u""_s}},
        {"backspaces join, a typed letter starts anew",
         [&](TextDocument &d) {
             type(d, u"abcd");
             backspace(d);
             backspace(d);
             // The text is "abx" here. One undo takes the x, the next gives back both deleted
             // letters, the third takes the four typed ones.
             type(d, u"x");
         },
         {u"ab"_s, u"abcd"_s, u""_s}},
        {"deletes join",
         [&](TextDocument &d) {
             type(d, u"abcd");
             d.setCaret(1);
             del(d);
             del(d);
         },
         {u"abcd"_s, u""_s}},
        {"a replacement is a step of its own",
         [&](TextDocument &d) {
             type(d, u"ab");
             // No merge kind is passed. The cursor ends after the X, so the c typed next makes
             // "Xcb", and the first undo returns to "Xb".
             d.replace(0, 1, u"X");
             type(d, u"c");
         },
         {u"Xb"_s, u"ab"_s, u""_s}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        TextDocument document;
        row.edits(document);
        const QString done = document.text();
        for (const QString &want : row.afterEachUndo) {
            ASSERT_TRUE(document.canUndo());
            document.undo();
            EXPECT_EQ(document.text(), want);
        }
        EXPECT_FALSE(document.canUndo());
        while (document.canRedo())
            document.redo();
        EXPECT_EQ(document.text(), done) << "redo does not give the text back";
    }
}

TEST(TextDocument, PositionsStayOnCharacterBoundaries)
{
    // "ab\r\ncd" with a surrogate pair after it: positions 3 (CR|LF) and 7 (high|low).
    const QString text = u"ab\r\ncd\U0001F600e"_s;
    struct Row {
        const char *name;
        qsizetype position, length;
        QString inserted;
        QString wantText;
        qsizetype wantCursor;
    };
    // In the text a is 0, CR 2, LF 3, c 4, d 5, the pair 6 and 7, e 8. The first row asks for 3 to
    // 4, which widens to 2 to 4; the cursor then stands after the one inserted unit, at 3. The
    // third asks for 5 to 7 and gets 5 to 8. An empty range does not widen but moves to the front
    // of the pair, from 7 to 6.
    const Row rows[] = {
        {"a range starting inside CR LF takes the CR", 3, 1, u"ď"_s, u"abďcd\U0001F600e"_s, 3},
        {"a range ending inside CR LF takes the LF", 1, 2, u"x"_s, u"axcd\U0001F600e"_s, 2},
        {"a range ending inside a pair takes all of it", 5, 2, u"x"_s, u"ab\r\ncxe"_s, 6},
        {"a range starting inside a pair takes all of it", 7, 1, u""_s, u"ab\r\ncde"_s, 6},
        {"an empty range inside a pair inserts before it", 7, 0, u"x"_s, u"ab\r\ncdx\U0001F600e"_s, 7},
        {"a range past the end is cut there", 8, 50, u"!"_s, u"ab\r\ncd\U0001F600!"_s, 9},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        TextDocument document;
        document.setText(text);
        document.replace(row.position, row.length, row.inserted);
        EXPECT_EQ(document.text(), row.wantText);
        EXPECT_EQ(document.cursor(), row.wantCursor);
        // Undo must also give back the units taken by widening, which the caller never asked to
        // remove.
        document.undo();
        EXPECT_EQ(document.text(), text);
    }
    // The caret too, with or without a selection.
    TextDocument document;
    document.setText(text);
    // Pairs of the position asked and the one expected. Inside a CR LF or a surrogate pair the
    // caret goes back to the front; outside the text it goes to the nearer end.
    const std::pair<qsizetype, qsizetype> carets[] = {{3, 2}, {7, 6}, {-4, 0}, {99, text.size()}, {4, 4}};
    for (const auto &[asked, got] : carets) {
        document.setCaret(asked, Anchor::Keep);
        EXPECT_EQ(document.cursor(), got) << "asked " << asked;
    }
    // Both ends go back to a boundary, 3 to 2 and 7 to 6, so the selection holds the whole break
    // and no half of the pair.
    document.select(3, 7);
    EXPECT_EQ(document.selectedText(), u"\r\ncd"_s);
}

TEST(TextDocument, AnnouncesEachChangeOnceAsOneValue)
{
    TextDocument document;
    document.setText(u"one\r\ntwo\r\nthree"_s);
    // Subscribed after the first setText(), which therefore isn't among the changes counted below.
    Heard heard(document);

    document.replace(3, 5, u"-"_s); // "one-\r\nthree": line 1 goes
    document.undo();
    document.redo();
    document.setCaret(1);
    document.setText(u"new"_s);

    // Five calls, five changes. Fatal, because the checks that follow index into the list.
    ASSERT_EQ(heard.changes.size(), 5u);
    // These references point into the vector and hold only while no further change is recorded.
    const Change &edit = heard.changes[0];
    EXPECT_EQ(edit.kind, Change::Kind::Edit);
    EXPECT_EQ(edit.position, 3);
    EXPECT_EQ(edit.removed, u"\r\ntwo"_s);
    EXPECT_EQ(edit.inserted, u"-"_s);
    EXPECT_EQ(edit.firstLine, 0);
    EXPECT_EQ(edit.lastLine, 1);
    EXPECT_EQ(edit.lineShift, -1);

    // Undo and redo say what they take out and put in, as any edit does.
    const Change &undo = heard.changes[1];
    EXPECT_EQ(undo.kind, Change::Kind::Undo);
    EXPECT_EQ(undo.position, 3);
    EXPECT_EQ(undo.removed, u"-"_s);
    EXPECT_EQ(undo.inserted, u"\r\ntwo"_s);
    EXPECT_EQ(undo.lineShift, 1);
    const Change &redo = heard.changes[2];
    EXPECT_EQ(redo.kind, Change::Kind::Redo);
    EXPECT_EQ(redo.removed, edit.removed);
    EXPECT_EQ(redo.inserted, edit.inserted);

    EXPECT_EQ(heard.changes[3].kind, Change::Kind::Caret);
    EXPECT_FALSE(heard.changes[3].textChanged());
    EXPECT_EQ(heard.changes[4].kind, Change::Kind::Reset);
    EXPECT_FALSE(document.canUndo());

    // A replacement that changes nothing is not announced.
    const size_t before = heard.changes.size();
    document.replace(1, 0, {});
    EXPECT_EQ(heard.changes.size(), before);
}

// A listener hears changes for as long as its handle lives, and no longer: not after the
// handle went, nor for the rest of a change during which another listener took it back.
// Whoever subscribes while a change is announced hears from the next one on. A handle
// may outlive its document.
TEST(TextDocument, ListenersHearWhileTheirHandlesLive)
{
    TextDocument document;
    std::vector<std::string> heard; // who heard, in order
    // Optional, so that a handle can be dropped or filled from inside a running listener.
    std::optional<editor::Subscription> first, second, third, late;
    auto listener = [&](std::string name) {
        // name is captured by copy because the returned listener outlives this call.
        return [&heard, name](const Change &) { heard.push_back(name); };
    };
    first = document.subscribe(listener("first"));
    second = document.subscribe([&](const Change &change) {
        heard.push_back("second");
        if (change.inserted == u"drop"_s) {
            first.reset();
            third.reset();
            second.reset(); // itself, while it runs
        }
        // The later redo inserts "join" again; without the check on late, it would subscribe a
        // second time and replace the handle.
        if (change.inserted == u"join"_s && !late)
            late = document.subscribe(listener("late"));
    });
    third = document.subscribe(listener("third"));

    // The steps share one document and one set of handles, so their order matters: undo and redo
    // act on the "join" edit, and the last undo follows the one during which all three left.
    const struct {
        const char *name;
        std::function<void()> step;
        std::vector<std::string> heard;
    } steps[] = {
        {"all three, in order", [&] { document.replace(0, 0, u"a"_s); }, {"first", "second", "third"}},
        {"one joins during a change", [&] { document.replace(0, 0, u"join"_s); }, {"first", "second", "third"}},
        {"it hears the next", [&] { document.undo(); }, {"first", "second", "third", "late"}},
        {"a moved handle keeps listening",
         [&] {
             editor::Subscription moved = std::move(*first);
             first.reset(); // the moved-from handle takes nothing back
             first = std::move(moved);
             document.redo();
         },
         {"first", "second", "third", "late"}},
        {"a handle gone", [&] { late.reset(); document.setCaret(0); }, {"first", "second", "third"}},
        {"three leave during a change", [&] { document.replace(0, 0, u"drop"_s); }, {"first", "second"}},
        {"and hear no more", [&] { document.undo(); }, {}},
    };
    for (const auto &s : steps) {
        SCOPED_TRACE(s.name);
        heard.clear();
        s.step();
        EXPECT_EQ(heard, s.heard);
    }

    auto gone = std::make_unique<TextDocument>();
    editor::Subscription outliving = gone->subscribe(listener("gone"));
    gone.reset();
    // Dropping the handle is itself the check: it must not reach into the document destroyed just
    // before.
    outliving.reset();
}
