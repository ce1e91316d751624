// An edit that runs out of memory part way changes nothing: the text, its size and lines,
// the caret and the undo history are as they were, and undo and redo afterwards do what
// they would have done without it.
#include "AllocationMeter.h"

#include "editor/TextDocument.h"
#include "textfile/EncodedText.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <limits>
#include <new>

using namespace Qt::StringLiterals;

namespace {

using editor::Merge;
using editor::TextDocument;

// Small chunks, so that short edits cross their boundaries.
constexpr qsizetype ChunkUnits = 64;

QString lines()
{
    QString text;
    for (int i = 0; i < 2000; ++i)
        text += u"Řádek %1: žluťoučký kůň\r\n"_s.arg(i);
    return text;
}

// A file's text, each chunk decoded when it is first read, with a history behind it.
void load(TextDocument &document, const std::function<void(TextDocument &)> &history)
{
    static const QByteArray body = lines().toUtf8();
    auto cut = textfile::cutEncoded(body, textfile::Encoding::Utf8, std::numeric_limits<qsizetype>::max(), ChunkUnits);
    document.setBuffer(editor::TextBuffer(std::move(*cut), ChunkUnits));
    history(document);
}

// What a document shows of itself.
struct State {
    QString text;
    qsizetype size;
    qsizetype lines;
    qsizetype lastLineStart;
    qsizetype cursor;
    qsizetype anchor;
    bool canUndo;
    bool canRedo;

    explicit State(const TextDocument &d)
        : text(d.text()), size(d.size()), lines(d.buffer().lineCount()),
          lastLineStart(d.buffer().lineStart(d.buffer().lineCount() - 1)), cursor(d.cursor()), anchor(d.anchor()),
          canUndo(d.canUndo()), canRedo(d.canRedo())
    {
    }
    bool operator==(const State &) const = default;
};

void PrintTo(const State &s, std::ostream *os)
{
    *os << "size " << s.size << " (text " << s.text.size() << "), lines " << s.lines << ", caret " << s.cursor << "/"
        << s.anchor << ", undo " << s.canUndo << ", redo " << s.canRedo;
}

// The states after undo, after undo and redo, and after two undos.
std::vector<State> historyOf(TextDocument &d)
{
    std::vector<State> states;
    d.undo();
    states.emplace_back(d);
    d.redo();
    states.emplace_back(d);
    d.undo();
    d.undo();
    states.emplace_back(d);
    return states;
}

struct EditCase {
    const char *name;
    std::function<void(TextDocument &)> history;
    qsizetype position;
    qsizetype length;
    QString text;
    Merge merge;
};

TEST(EditFailureTest, AnEditThatRunsOutOfMemoryChangesNothing)
{
    if (!AllocationFailure::supported())
        GTEST_SKIP() << "allocations cannot be refused in this build";
    const auto typedAndUndone = [](TextDocument &d) {
        d.replace(100, 0, u"ab"_s, Merge::Typing);
        d.replace(30000, 0, u"Z"_s, Merge::None);
        d.undo(); // a step to redo, which an edit forgets
    };
    const auto typing = [](TextDocument &d) { d.replace(40000, 0, u"ab"_s, Merge::Typing); };
    const auto backspace = [](TextDocument &d) { d.replace(40000, 1, {}, Merge::Backspace); };
    const EditCase cases[] = {
        {"TypeIntoAChunkNotDecoded", typedAndUndone, 20000, 0, u"x"_s, Merge::Typing},
        {"TypeJoiningTheLastStep", typing, 40002, 0, u"c"_s, Merge::Typing},
        {"BackspaceJoiningTheLastStep", backspace, 39999, 1, {}, Merge::Backspace},
        {"DeleteAcrossABoundary", typedAndUndone, 20000, 150, {}, Merge::None},
        {"DeleteAcrossManyChunks", typedAndUndone, 5000, 3000, {}, Merge::None},
        {"DeleteToTheEnd", typedAndUndone, 50000, 1'000'000, {}, Merge::None},
        {"ReplaceByALongText", typedAndUndone, 20000, 150, lines().left(300), Merge::None},
        {"ReplaceInsideAChunk", typedAndUndone, 20000, 3, u"ď"_s, Merge::None},
        {"InsertLineBreaks", typedAndUndone, 20000, 0, u"\r\nnový\r\n"_s, Merge::None},
    };
    for (const EditCase &c : cases) {
        SCOPED_TRACE(c.name);
        TextDocument reference;
        load(reference, c.history);
        const State before(reference);
        reference.replace(c.position, c.length, c.text, c.merge);
        const State edited(reference);
        ASSERT_NE(edited.text, before.text);
        const std::vector<State> editedHistory = historyOf(reference);
        load(reference, c.history);
        const std::vector<State> historyBefore = historyOf(reference);

        int index = 1;
        for (;; ++index) {
            SCOPED_TRACE(index);
            TextDocument document;
            load(document, c.history);
            bool failed = false;
            {
                AllocationFailure failure(1, index);
                try {
                    document.replace(c.position, c.length, c.text, c.merge);
                } catch (const std::bad_alloc &) {
                }
                failed = failure.failed();
            }
            if (!failed) { // every allocation of the edit has been made to fail once
                EXPECT_EQ(State(document), edited);
                EXPECT_EQ(historyOf(document), editedHistory);
                break;
            }
            const State after(document);
            ASSERT_EQ(after.size, after.text.size());
            ASSERT_EQ(after, before);
            ASSERT_EQ(historyOf(document), historyBefore);
        }
        EXPECT_GT(index, 2) << "the edit made too few allocations for this to say much";
        std::printf("%s: allocations made to fail in turn: %d\n", c.name, index - 1);
    }
}

// Undo and redo that run out of memory leave the text and the history as they were.
TEST(EditFailureTest, UndoAndRedoThatRunOutOfMemoryChangeNothing)
{
    if (!AllocationFailure::supported())
        GTEST_SKIP() << "allocations cannot be refused in this build";
    const auto history = [](TextDocument &d) {
        d.replace(5000, 20000, {}, Merge::None);
        d.replace(30000, 0, u"Z"_s, Merge::None);
        d.undo();
    };
    for (const bool undo : {true, false}) {
        SCOPED_TRACE(undo ? "undo" : "redo");
        for (int index = 1;; ++index) {
            SCOPED_TRACE(index);
            TextDocument document;
            load(document, history);
            const State before(document);
            bool failed = false;
            {
                AllocationFailure failure(1, index);
                try {
                    undo ? document.undo() : document.redo();
                } catch (const std::bad_alloc &) {
                }
                failed = failure.failed();
            }
            if (!failed)
                break;
            ASSERT_EQ(State(document), before);
            TextDocument reference;
            load(reference, history);
            ASSERT_EQ(historyOf(document), historyOf(reference));
        }
    }
}

} // namespace
