#include "FormFixture.h"

#include "gui/TextPanel.h"
#include "gui/TextPanelAccessible.h"
#include "textfile/EncodedText.h"

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QInputMethodEvent>
#include <QMenu>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QWheelEvent>

#include <functional>
#include <limits>

using namespace Qt::StringLiterals;

class TextPanelTest : public FormTest {
protected:
    QWidget window;
    gui::TextPanel *panel = nullptr;

    void SetUp() override
    {
        FormTest::SetUp();
        application();
        QFont font;
        font.setFamilies({u"Liberation Sans"_s, u"DejaVu Sans"_s});
        font.setPixelSize(11);
        window.setFont(font);
        window.resize(400, 300);
        panel = new gui::TextPanel(&window);
        panel->setGeometry(10, 10, 168, 120);
        window.show();
        window.activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(&window));
        panel->setFocus();
    }

    static int pixelsOf(const QImage &image, QColor colour)
    {
        int count = 0;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x)
                count += image.pixelColor(x, y) == colour;
        }
        return count;
    }
};

TEST_F(TextPanelTest, GivesBackEveryCharacterAndSurvivesEditingBesideIt)
{
    const std::pair<const char *, QString> cases[] = {
        {"line separator", u"a\u2028b"_s},
        {"paragraph separator", u"a\u2029b"_s},
        {"frame marks", u"\uFDD0a\uFDD1"_s},
        {"object replacement", u"a\uFFFCb"_s},
        {"lone high surrogate", u"a"_s + QChar(0xD800) + u"b"_s},
        {"lone low surrogate at the end", u"a"_s + QChar(0xDC00)},
        {"NUL", u"a"_s + QChar(0) + u"b"_s},
        {"every C0 control", [] {
             QString s;
             for (char16_t c = 0; c < 0x20; ++c)
                 s += QChar(c);
             return s + QChar(0x7F);
         }()},
        {"lone CR and lone LF", u"a\rb\nc"_s},
        {"LF CR", u"a\n\rb"_s},
        {"CR before a line break", u"a\r\r\nb"_s},
        {"no-break space", u"a\u00A0b"_s},
        {"empty lines", u"\r\n\r\n"_s},
    };
    for (const auto &[name, text] : cases) {
        SCOPED_TRACE(name);
        panel->setText(text);
        panel->grab(); // painted
        EXPECT_EQ(panel->text(), text);
        // A letter typed at the end and taken back leaves the rest alone.
        QTest::keyClick(panel, Qt::Key_End, Qt::ControlModifier);
        QTest::keyClick(panel, Qt::Key_X);
        EXPECT_EQ(panel->text(), text + u'x');
        QTest::keyClick(panel, Qt::Key_Backspace);
        EXPECT_EQ(panel->text(), text);
        QTest::keyClick(panel, Qt::Key_Home, Qt::ControlModifier);
        for (int i = 0; i < text.size(); ++i)
            QTest::keyClick(panel, Qt::Key_Right);
        EXPECT_EQ(panel->cursorPosition(), text.size()) << "the caret did not reach the end";
    }
}

TEST_F(TextPanelTest, CaretNeverStandsInsideALineBreakOrASurrogatePair)
{
    const QString text = u"ab\r\n\U0001F600c"_s;
    const std::pair<qsizetype, qsizetype> cases[] = {{3, 2}, {5, 4}, {4, 4}, {7, 7}, {-5, 0}, {99, 7}};
    for (const auto &[asked, got] : cases) {
        panel->setText(text);
        panel->setCursorPosition(asked);
        EXPECT_EQ(panel->cursorPosition(), got) << "asked " << asked;
    }
    // Deleting what stood between a CR and an LF makes a line break; the caret goes before it.
    panel->setText(u"a\rX\nb"_s);
    panel->setCursorPosition(3);
    QTest::keyClick(panel, Qt::Key_Backspace);
    EXPECT_EQ(panel->text(), u"a\r\nb"_s);
    EXPECT_EQ(panel->cursorPosition(), 1);
}

TEST_F(TextPanelTest, PastedLineBreaksBecomeCrLfAndCopiesUseLf)
{
    const std::pair<const char *, QString> cases[] = {
        {"LF", u"1\n2"_s}, {"lone CR", u"1\r2"_s}, {"CR LF", u"1\r\n2"_s}, {"LF CR", u"1\n\r2"_s}};
    for (const auto &[name, pasted] : cases) {
        SCOPED_TRACE(name);
        panel->setText(u"ab"_s);
        panel->setCursorPosition(1);
        QGuiApplication::clipboard()->setText(pasted);
        QTest::keyClick(panel, Qt::Key_V, Qt::ControlModifier);
        const QString want = QString(pasted).replace(u"\r\n"_s, u"\n"_s).replace(u'\r', u'\n').replace(u"\n"_s, u"\r\n"_s);
        EXPECT_EQ(panel->text(), u'a' + want + u'b');
        EXPECT_EQ(panel->cursorPosition(), 1 + want.size());
    }
    panel->setText(u"x\r\ny"_s);
    QTest::keyClick(panel, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(panel, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), u"x\ny"_s);
}

// A copy offers the text as it was when copied: whatever is done to the panel's text
// afterwards, a paste gets the copied text (with LF between lines), and pasting it back
// gives the very units that were copied. Both a big part (offered as a copy of the buffer
// that shares its chunks) and a small one (copied at once), of a text given whole and of
// a file's text decoded a chunk at a time.
TEST_F(TextPanelTest, CopiedTextStaysAsItWasWhateverIsDoneAfterwards)
{
    QString lines;
    for (int i = 0; i < 6000; ++i)
        lines += u"Řádek %1: žluťoučký kůň\r\n"_s.arg(i);
    const auto fileText = [&] {
        auto cut = textfile::cutEncoded(lines.toUtf8(), textfile::Encoding::Utf8, std::numeric_limits<qsizetype>::max(), 64);
        return editor::TextBuffer(std::move(*cut), 64);
    };
    const struct {
        const char *name;
        bool file;
        qsizetype from;
        qsizetype to;
    } cases[] = {
        {"WholeTextBigPart", false, 10, lines.size() - 7},
        {"WholeTextSmallPart", false, 1000, 1040},
        {"FileBigPart", true, 10, lines.size() - 7},
        {"FileSmallPart", true, 1000, 1040},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        if (c.file)
            panel->setBuffer(fileText());
        else
            panel->setText(lines);
        const QString copied = lines.mid(c.from, c.to - c.from);
        const QString offered = QString(copied).replace(u"\r\n"_s, u"\n"_s);
        panel->setCursorPosition(c.from);
        panel->setCursorPosition(c.to, gui::TextPanel::Anchor::Keep);
        QTest::keyClick(panel, Qt::Key_C, Qt::ControlModifier);

        const std::pair<const char *, std::function<void()>> afterwards[] = {
            {"nothing", [] {}},
            {"typed over", [&] { QTest::keyClicks(panel, "Xy"); }},
            {"edited inside", [&] {
                 panel->replaceRange(c.from + 20, 3, u"ď"_s);
                 panel->replaceRange(c.from + 1, 0, u"\r\n"_s);
             }},
            {"undone and redone", [&] {
                 panel->undo();
                 panel->undo();
                 panel->redo();
             }},
            {"all deleted", [&] {
                 panel->selectAll();
                 QTest::keyClick(panel, Qt::Key_Delete);
             }},
            {"replaced", [&] { panel->setText(u"new"_s); }},
        };
        for (const auto &[step, action] : afterwards) {
            SCOPED_TRACE(step);
            action();
            const QMimeData *data = QGuiApplication::clipboard()->mimeData();
            ASSERT_NE(data, nullptr);
            EXPECT_EQ(data->formats(), QStringList{u"text/plain"_s});
            EXPECT_TRUE(data->text() == offered);
            EXPECT_TRUE(data->data(u"text/plain"_s) == offered.toUtf8());
        }
        panel->setText({});
        QTest::keyClick(panel, Qt::Key_V, Qt::ControlModifier);
        EXPECT_TRUE(panel->text() == copied);
    }
}

TEST_F(TextPanelTest, NewTextForgetsTheHistory)
{
    panel->setText(u"old"_s);
    QTest::keyClicks(panel, "abc");
    panel->setText(u"new"_s);
    QTest::keyClick(panel, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(panel->text(), u"new"_s);
    EXPECT_FALSE(panel->isUndoAvailable());
}

TEST_F(TextPanelTest, ContextMenuSpeaksCzechAndActs)
{
    panel->setText(u"one two"_s);
    QTest::keyClick(panel, Qt::Key_Right, Qt::ControlModifier | Qt::ShiftModifier);
    QGuiApplication::clipboard()->setText(u"pasted"_s);

    QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(20, 10), panel->mapToGlobal(QPoint(20, 10)));
    QApplication::sendEvent(panel, &event);
    auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
    ASSERT_NE(menu, nullptr) << "no menu came up";

    struct Entry {
        QString text;
        bool enabled;
    };
    const Entry want[] = {{u"&Zpět"_s, false}, {u"&Znovu"_s, false}, {{}, false}, {u"Vyj&mout"_s, true},
                          {u"&Kopírovat"_s, true}, {u"&Vložit"_s, true}, {u"Smazat"_s, true}, {{}, false},
                          {u"Vybrat vše"_s, true}};
    const QList<QAction *> actions = menu->actions();
    ASSERT_EQ(actions.size(), std::size(want));
    for (qsizetype i = 0; i < actions.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(actions[i]->text().section(u'\t', 0, 0), want[i].text);
        if (!actions[i]->isSeparator()) {
            EXPECT_EQ(actions[i]->isEnabled(), want[i].enabled);
        }
    }
    actions[6]->trigger(); // Smazat
    EXPECT_EQ(panel->text(), u"two"_s);
    menu->close();

    menu = panel->createContextMenu();
    EXPECT_TRUE(menu->actions()[0]->isEnabled()) << "undo stays disabled after a delete";
    menu->actions()[0]->trigger();
    EXPECT_EQ(panel->text(), u"one two"_s);
    delete menu;
}

TEST_F(TextPanelTest, InputMethodShowsPreeditAndCommits)
{
    panel->setText(u"ab\r\ncd"_s);
    panel->setCursorPosition(5);
    const QRect before = panel->cursorRect();

    QInputMethodEvent preedit(u"\u02C7"_s, {{QInputMethodEvent::Cursor, 1, 1, {}}});
    QApplication::sendEvent(panel, &preedit);
    EXPECT_EQ(panel->text(), u"ab\r\ncd"_s) << "preedit went into the text";
    EXPECT_GT(panel->cursorRect().x(), before.x()) << "the caret does not follow the preedit";

    QInputMethodEvent commit;
    commit.setCommitString(u"č"_s);
    QApplication::sendEvent(panel, &commit);
    EXPECT_EQ(panel->text(), u"ab\r\ncčd"_s);
    EXPECT_EQ(panel->cursorPosition(), 6);
    EXPECT_EQ(panel->cursorRect().y(), before.y());

    // A dead key may replace the letter before the caret.
    QInputMethodEvent replace;
    replace.setCommitString(u"ď"_s, -1, 1);
    QApplication::sendEvent(panel, &replace);
    EXPECT_EQ(panel->text(), u"ab\r\ncďd"_s);

    panel->setCursorPosition(4);
    panel->setCursorPosition(6, gui::TextPanel::Anchor::Keep);
    EXPECT_EQ(panel->inputMethodQuery(Qt::ImSurroundingText).toString(), u"cďd"_s);
    EXPECT_EQ(panel->inputMethodQuery(Qt::ImCursorPosition).toInt(), 2);
    EXPECT_EQ(panel->inputMethodQuery(Qt::ImAnchorPosition).toInt(), 0);
    EXPECT_EQ(panel->inputMethodQuery(Qt::ImCurrentSelection).toString(), u"cď"_s);
    EXPECT_TRUE(panel->inputMethodQuery(Qt::ImEnabled).toBool());
    EXPECT_TRUE(panel->inputMethodQuery(Qt::ImHints).toInt() & Qt::ImhMultiLine);
    const QRect caret = panel->inputMethodQuery(Qt::ImCursorRectangle).toRect();
    EXPECT_EQ(caret, panel->cursorRect());
    EXPECT_TRUE(panel->rect().contains(caret));
}

// An input method's replacement counts from the caret and may cut a CR LF or a surrogate
// pair: the panel takes the whole character. A selection goes first and a range apart
// from the caret leaves it in place, as in the toolkit's editor, which the rows without
// line breaks or pairs are also run on.
TEST_F(TextPanelTest, InputMethodReplacementTakesWholeCharactersAndTheSelectionFirst)
{
    struct Row {
        const char *name;
        QString text;
        qsizetype anchor, cursor;
        int from, length;
        QString commit;
        QString want;
        qsizetype wantCursor;
        bool asTheToolkit;
    };
    const Row rows[] = {
        {"a range cutting a CR LF takes all of it", u"ab\r\ncd"_s, 4, 4, -1, 1, u"ď"_s, u"abďcd"_s, 3, false},
        {"a range cutting a pair before the caret", u"a\U0001F600b"_s, 3, 3, -1, 1, u"ď"_s, u"aďb"_s, 2, false},
        {"a range cutting a pair after the caret", u"a\U0001F600b"_s, 1, 1, 0, 1, u"x"_s, u"axb"_s, 2, false},
        {"selection, then the letter before it", u"abcdef"_s, 2, 4, -1, 1, u"X"_s, u"aXef"_s, 2, true},
        {"selection, then a range apart before it", u"abcdef"_s, 6, 4, -3, 1, u"X"_s, u"aXcd"_s, 4, true},
        {"selection, then a range after it", u"abcdef"_s, 1, 3, 1, 1, u"X"_s, u"adXf"_s, 1, true},
        {"a range apart before the caret", u"abcdef"_s, 5, 5, -4, 2, u"XYZ"_s, u"aXYZdef"_s, 6, true},
        {"selection replaced by a plain commit", u"abcdef"_s, 1, 3, 0, 0, u"X"_s, u"aXdef"_s, 2, true},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        QInputMethodEvent event;
        event.setCommitString(row.commit, row.from, row.length);
        panel->setText(row.text);
        panel->setCursorPosition(row.anchor);
        panel->setCursorPosition(row.cursor, gui::TextPanel::Anchor::Keep);
        QApplication::sendEvent(panel, &event);
        EXPECT_EQ(panel->text(), row.want);
        EXPECT_EQ(panel->cursorPosition(), row.wantCursor);
        if (!row.asTheToolkit)
            continue;
        QPlainTextEdit toolkit;
        toolkit.setPlainText(row.text);
        QTextCursor cursor = toolkit.textCursor();
        cursor.setPosition(int(row.anchor));
        cursor.setPosition(int(row.cursor), QTextCursor::KeepAnchor);
        toolkit.setTextCursor(cursor);
        QApplication::sendEvent(&toolkit, &event);
        EXPECT_EQ(toolkit.toPlainText(), row.want) << "the toolkit's editor differs";
        EXPECT_EQ(toolkit.textCursor().position(), row.wantCursor) << "the toolkit's editor differs";
    }
}

// A word being composed belongs where it was begun: before the mouse, a key or undo moves
// the caret, the input method commits it or it is dropped, so that nothing stays drawn at
// the old place and the caret's rectangle the input method is given is the caret's own.
TEST_F(TextPanelTest, APreeditEndsBeforeAnActionMovesTheCaret)
{
    const QString text = u"one two three"_s;
    struct Row {
        const char *name;
        std::function<void(const QRect &target)> move;
        qsizetype wantCursor;
    };
    const Row rows[] = {
        {"click", [&](const QRect &target) { QTest::mouseClick(panel, Qt::LeftButton, {}, target.center()); }, 9},
        {"double click",
         [&](const QRect &target) { QTest::mouseDClick(panel, Qt::LeftButton, {}, target.center() + QPoint(2, 0)); },
         14},
        {"undo", [&](const QRect &) { QTest::keyClick(panel, Qt::Key_Z, Qt::ControlModifier); }, 3},
        {"a key", [&](const QRect &) { QTest::keyClick(panel, Qt::Key_Left); }, 3},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        panel->setText(text);
        panel->setCursorPosition(3);
        QTest::keyClick(panel, Qt::Key_X); // "onex two three", and something to undo
        const QRect plain = panel->cursorRect();
        const QRect want = panel->characterRect(row.wantCursor);
        const QRect target = panel->characterRect(9);
        QInputMethodEvent preedit(u"\u02C7"_s, {{QInputMethodEvent::Cursor, 1, 1, {}}});
        QApplication::sendEvent(panel, &preedit);
        ASSERT_NE(panel->cursorRect(), plain) << "no preedit shown";

        row.move(target);
        EXPECT_EQ(panel->cursorPosition(), row.wantCursor);
        EXPECT_EQ(panel->cursorRect(), want) << "the caret is off by the preedit";
        EXPECT_EQ(panel->inputMethodQuery(Qt::ImCursorRectangle).toRect(), want);
        // A commit that comes now lands at the caret, with nothing left of the old word.
        QInputMethodEvent commit;
        commit.setCommitString(u"ž"_s);
        QApplication::sendEvent(panel, &commit);
        EXPECT_EQ(panel->text().count(u'ž'), 1);
        EXPECT_EQ(panel->text().indexOf(u'ž') + 1, panel->cursorPosition());
    }
}

TEST_F(TextPanelTest, AccessibleTextReadsAndEdits)
{
    panel->setAccessibleName(u"Memo9"_s);
    panel->setText(u"ab\r\ncd"_s);
    QAccessibleInterface *a = QAccessible::queryAccessibleInterface(panel);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->role(), QAccessible::EditableText);
    EXPECT_EQ(a->text(QAccessible::Name), u"Memo9"_s);
    EXPECT_EQ(a->text(QAccessible::Value), u"ab\r\ncd"_s);
    EXPECT_TRUE(a->state().multiLine);
    QAccessibleTextInterface *text = a->textInterface();
    QAccessibleEditableTextInterface *editable = a->editableTextInterface();
    ASSERT_NE(text, nullptr);
    ASSERT_NE(editable, nullptr);

    EXPECT_EQ(text->characterCount(), 6);
    EXPECT_EQ(text->text(1, 5), u"b\r\nc"_s);
    text->setSelection(0, 4, 6);
    EXPECT_EQ(panel->selectedText(), u"cd"_s);
    int start = -1, end = -1;
    text->selection(0, &start, &end);
    EXPECT_EQ(std::pair(start, end), std::pair(4, 6));
    EXPECT_EQ(text->selectionCount(), 1);
    EXPECT_EQ(text->cursorPosition(), 6);
    const QRect r = text->characterRect(4);
    EXPECT_EQ(text->offsetAtPoint(QPoint(r.x() + 1, r.center().y())), 4);

    editable->insertText(2, u"X\nY"_s);
    EXPECT_EQ(panel->text(), u"abX\r\nY\r\ncd"_s);
    editable->replaceText(0, 2, u"Z"_s);
    EXPECT_EQ(panel->text(), u"ZX\r\nY\r\ncd"_s);
    editable->deleteText(1, 7);
    EXPECT_EQ(panel->text(), u"Zcd"_s);
}

namespace {

// The toolkit's own rules for the text around an offset, run on a whole text: what a
// reader got before the panel answered from a window around the offset.
class WholeText : public QAccessibleTextInterface {
public:
    WholeText(QString text, int cursor) : m_text(std::move(text)), m_cursor(cursor) {}
    void selection(int, int *start, int *end) const override { *start = *end = 0; }
    int selectionCount() const override { return 0; }
    void addSelection(int, int) override {}
    void removeSelection(int) override {}
    void setSelection(int, int, int) override {}
    int cursorPosition() const override { return m_cursor; }
    void setCursorPosition(int) override {}
    QString text(int start, int end) const override { return m_text.mid(start, end - start); }
    int characterCount() const override { return int(m_text.size()); }
    QRect characterRect(int) const override { return {}; }
    int offsetAtPoint(const QPoint &) const override { return -1; }
    void scrollToSubstring(int, int) override {}
    QString attributes(int offset, int *start, int *end) const override
    {
        *start = *end = offset;
        return {};
    }

private:
    QString m_text;
    int m_cursor;
};

// What a screen reader hears: the panel's accessibility events, applied to its own copy
// of the text.
struct Reader {
    QString copy;
    QStringList heard;
    void listen(QAccessibleEvent *event)
    {
        switch (event->type()) {
        case QAccessible::TextRemoved: {
            auto *e = static_cast<QAccessibleTextRemoveEvent *>(event);
            copy.remove(e->changePosition(), e->textRemoved().size());
            heard << u"-%1@%2"_s.arg(e->textRemoved()).arg(e->changePosition());
            break;
        }
        case QAccessible::TextInserted: {
            auto *e = static_cast<QAccessibleTextInsertEvent *>(event);
            copy.insert(e->changePosition(), e->textInserted());
            heard << u"+%1@%2"_s.arg(e->textInserted()).arg(e->changePosition());
            break;
        }
        case QAccessible::TextUpdated: {
            auto *e = static_cast<QAccessibleTextUpdateEvent *>(event);
            copy.replace(e->changePosition(), e->textRemoved().size(), e->textInserted());
            heard << u"new text"_s;
            break;
        }
        default:
            break;
        }
    }
};

} // namespace

// Text at, before and after an offset is answered from the lines around it, so that its
// cost does not grow with the text; on a short text the answers are those of the
// toolkit's rules on the whole text, at every offset and for every kind of boundary
// (but one, where those rules never return).
TEST_F(TextPanelTest, AccessibleTextAroundAnOffsetIsAsOnTheWholeText)
{
    const QString text = u"Dobrý den. Jak se máte?\r\nDobře!\r\n\r\nA vy, pane\U0001F600? Konec"_s;
    panel->setText(text);
    panel->setCursorPosition(15);
    QAccessibleTextInterface *panelText = QAccessible::queryAccessibleInterface(panel)->textInterface();
    const WholeText whole(text, 15);
    using Query = QString (QAccessibleTextInterface::*)(int, QAccessible::TextBoundaryType, int *, int *) const;
    const std::pair<const char *, Query> queries[] = {
        {"at", &QAccessibleTextInterface::textAtOffset},
        {"before", &QAccessibleTextInterface::textBeforeOffset},
        {"after", &QAccessibleTextInterface::textAfterOffset},
    };
    const std::pair<const char *, QAccessible::TextBoundaryType> boundaries[] = {
        {"character", QAccessible::CharBoundary}, {"word", QAccessible::WordBoundary},
        {"sentence", QAccessible::SentenceBoundary}, {"paragraph", QAccessible::ParagraphBoundary},
        {"line", QAccessible::LineBoundary}, {"none", QAccessible::NoBoundary},
    };
    for (const auto &[queryName, query] : queries) {
        for (const auto &[boundaryName, boundary] : boundaries) {
            for (int offset = -2; offset <= int(text.size()); ++offset) {
                SCOPED_TRACE(std::string(queryName) + ' ' + boundaryName + " at " + std::to_string(offset));
                int start = -9, end = -9, wantStart = -9, wantEnd = -9;
                const QString got = (panelText->*query)(offset, boundary, &start, &end);
                const bool atTheEnd = offset == -1 || offset == text.size();
                if (query == queries[0].second && atTheEnd
                    && (boundary == QAccessible::WordBoundary || boundary == QAccessible::SentenceBoundary)) {
                    // Here the toolkit's rules search on for ever; the item ends with the text.
                    EXPECT_EQ(end, text.size());
                    EXPECT_EQ(got, text.mid(start));
                    continue;
                }
                // The toolkit's rules leave the caret (-2) to their caller.
                const QString want = (whole.*query)(offset == -2 ? 15 : offset, boundary, &wantStart, &wantEnd);
                EXPECT_EQ(got, want);
                EXPECT_EQ(std::pair(start, end), std::pair(wantStart, wantEnd));
            }
        }
    }
}

// A reader keeps a copy of the text from the events: typing, deleting, undo and redo all
// say what they took out and put in, so the copy stays the panel's text.
TEST_F(TextPanelTest, AccessibleEventsKeepAReadersCopyInStep)
{
    // Events go out only while assistive technology listens, which needs a desktop's
    // accessibility bus; the test hears what the panel would send.
    Reader reader;
    const editor::Subscription listening = panel->subscribe([&](const editor::Change &change) {
        for (const auto &event : gui::accessibleEvents(panel, change, {}))
            reader.listen(event.get());
    });
    const std::pair<const char *, std::function<void()>> steps[] = {
        {"new text", [&] { panel->setText(u"one two"_s); }},
        {"type", [&] { QTest::keyClicks(panel, "ab"); }},
        {"select and type over", [&] {
             QTest::keyClick(panel, Qt::Key_Left, Qt::ShiftModifier);
             QTest::keyClick(panel, Qt::Key_X);
         }},
        {"undo", [&] { panel->undo(); }},
        {"undo again", [&] { QTest::keyClick(panel, Qt::Key_Z, Qt::ControlModifier); }},
        {"redo", [&] { panel->redo(); }},
        {"join lines", [&] {
             panel->setCursorPosition(0);
             QTest::keyClick(panel, Qt::Key_Return);
             QTest::keyClick(panel, Qt::Key_Backspace);
         }},
        {"undo the join", [&] { panel->undo(); }},
    };
    for (const auto &[name, step] : steps) {
        SCOPED_TRACE(name);
        step();
        EXPECT_EQ(reader.copy, panel->text()) << reader.heard.join(u' ').toStdString();
    }
    // Undo of the typing was heard as the word taken out, redo as it put back.
    const QString heard = reader.heard.join(u' ');
    EXPECT_TRUE(heard.contains(u"-ab@0 +ab@0"_s)) << heard.toStdString();
}

// A braille display shows the caret and the selection: every move of the caret is told,
// and every change of the selection, its collapse too; a caret that stays tells nothing,
// and neither does a move with nothing selected tell of a selection.
TEST_F(TextPanelTest, AccessibleCaretAndSelectionEventsFollowTheirMoves)
{
    struct Row {
        const char *name;
        qsizetype anchor, cursor; // the selection before the step
        std::function<void()> step;
        std::vector<int> carets;                     // each caret event's position
        std::vector<std::pair<int, int>> selections; // each selection event's start and end
    };
    const QString text = u"one two\r\nthree"_s;
    const Row rows[] = {
        {"shift right selects a letter", 1, 1, [&] { QTest::keyClick(panel, Qt::Key_Right, Qt::ShiftModifier); }, {2}, {{1, 2}}},
        {"shift right again grows it", 1, 2, [&] { QTest::keyClick(panel, Qt::Key_Right, Qt::ShiftModifier); }, {3}, {{1, 3}}},
        {"shift left over the anchor turns it", 2, 3,
         [&] {
             QTest::keyClick(panel, Qt::Key_Left, Qt::ShiftModifier);
             QTest::keyClick(panel, Qt::Key_Left, Qt::ShiftModifier);
         },
         {2, 1}, {{2, 2}, {1, 2}}},
        {"end collapses it", 1, 3, [&] { QTest::keyClick(panel, Qt::Key_End); }, {7}, {{7, 7}}},
        {"right with nothing selected", 1, 1, [&] { QTest::keyClick(panel, Qt::Key_Right); }, {2}, {}},
        {"left at the start stays", 0, 0, [&] { QTest::keyClick(panel, Qt::Key_Left); }, {}, {}},
        {"typing with nothing selected", 1, 1, [&] { QTest::keyClicks(panel, "x"); }, {2}, {}},
        {"delete leaves the caret", 1, 1, [&] { QTest::keyClick(panel, Qt::Key_Delete); }, {}, {}},
        {"typing over a selection", 0, 3, [&] { QTest::keyClicks(panel, "x"); }, {1}, {{1, 1}}},
        {"backspace on a selection made backwards", 3, 0, [&] { QTest::keyClick(panel, Qt::Key_Backspace); }, {}, {{0, 0}}},
        {"select all", 4, 4, [&] { panel->selectAll(); }, {14}, {{0, 14}}},
        {"a new text drops the selection", 0, 3, [&] { panel->setText(u"new"_s); }, {}, {{0, 0}}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // A panel of its own, which no listener of an earlier row hears.
        delete panel;
        panel = new gui::TextPanel(&window);
        panel->setGeometry(10, 10, 168, 120);
        panel->show();
        panel->setFocus();
        panel->setText(text);
        panel->setCursorPosition(row.anchor);
        panel->setCursorPosition(row.cursor, gui::TextPanel::Anchor::Keep);
        std::vector<int> carets;
        std::vector<std::pair<int, int>> selections;
        gui::CaretAndAnchor before{panel->cursorPosition(), panel->anchorPosition()};
        const editor::Subscription listening = panel->subscribe([&](const editor::Change &change) {
            for (const auto &event : gui::accessibleEvents(panel, change, before)) {
                if (event->type() == QAccessible::TextSelectionChanged) {
                    auto *e = static_cast<QAccessibleTextSelectionEvent *>(event.get());
                    selections.emplace_back(e->selectionStart(), e->selectionEnd());
                } else if (event->type() == QAccessible::TextCaretMoved) {
                    carets.push_back(static_cast<QAccessibleTextCursorEvent *>(event.get())->cursorPosition());
                }
            }
            before = {panel->cursorPosition(), panel->anchorPosition()};
        });
        row.step();
        EXPECT_EQ(carets, row.carets);
        EXPECT_EQ(selections, row.selections);
    }
}

TEST_F(TextPanelTest, PaintsBackgroundSelectionAndCaret)
{
    QPalette palette = panel->palette();
    palette.setColor(QPalette::Base, QColor(0xD4, 0xD0, 0xC8));
    panel->setPalette(palette);
    panel->setText(u"wwww wwww"_s);
    const QColor highlight = panel->palette().color(QPalette::Highlight);

    QImage image = panel->grab().toImage();
    EXPECT_EQ(image.pixelColor(80, 100), QColor(0xD4, 0xD0, 0xC8));
    EXPECT_EQ(pixelsOf(image, highlight), 0);

    QTest::keyClick(panel, Qt::Key_A, Qt::ControlModifier);
    image = panel->grab().toImage();
    EXPECT_GT(pixelsOf(image, highlight), 50) << "no selection painted";

    // The caret is a bar of the style's width at its place, here past the last letter.
    panel->setCursorPosition(panel->buffer().size());
    const QRect caret = panel->cursorRect();
    EXPECT_EQ(caret.width(), panel->style()->pixelMetric(QStyle::PM_TextCursorWidth, nullptr, panel));
    image = panel->grab().toImage();
    EXPECT_NE(image.pixelColor(caret.x(), caret.center().y()), QColor(0xD4, 0xD0, 0xC8)) << "no caret";
    // It blinks: gone at some moment of the next few flashes.
    bool hidden = false;
    for (int i = 0; i < 40 && !hidden; ++i) {
        QTest::qWait(50);
        hidden = panel->grab().toImage().pixelColor(caret.x(), caret.center().y()) == QColor(0xD4, 0xD0, 0xC8);
    }
    EXPECT_TRUE(hidden) << "the caret does not blink";
}

// A wheel scrolls by notches of the system's lines; a high-resolution wheel or a touchpad
// sends parts of a notch, or pixels, which add up over the events.
TEST_F(TextPanelTest, WheelScrollsWithoutMovingTheCaret)
{
    QStringList lines;
    for (int i = 0; i < 50; ++i)
        lines << QString::number(i);
    const int lineRows = QApplication::wheelScrollLines();
    struct Row {
        const char *name;
        int events;
        QPoint angle;
        int halfRows; // pixels of this many half rows per event (a touchpad gives both)
        int wantRows;
    };
    const Row rows[] = {
        {"a notch", 1, {0, -120}, 0, lineRows},
        {"sixteen eighths of a notch", 16, {0, -15}, 0, 2 * lineRows},
        {"a touchpad's pixels", 9, {0, -40}, 1, 4},
        {"sideways", 3, {-120, 0}, 0, 0},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        panel->setText(lines.join(u"\r\n"_s));
        const QPoint first = panel->cursorRect().center();
        const int rowHeight = panel->cursorRect().height();
        for (int i = 0; i < row.events; ++i) {
            const QPoint pixels(0, -row.halfRows * rowHeight / 2);
            QWheelEvent wheel(first, panel->mapToGlobal(first), pixels, row.angle, Qt::NoButton, {},
                              Qt::NoScrollPhase, false);
            QApplication::sendEvent(panel, &wheel);
        }
        EXPECT_EQ(panel->cursorPosition(), 0);
        EXPECT_EQ(panel->positionAt(QPoint(first.x(), 8)), panel->buffer().lineStart(row.wantRows));
    }

    // Moving the caret brings it back into view.
    QTest::keyClick(panel, Qt::Key_Right);
    EXPECT_TRUE(panel->rect().contains(panel->cursorRect()));
}

// A line far longer than anything laid out at once: the caret, the hit test and the text
// agree everywhere along it, also where one laid-out piece ends and the next begins.
TEST_F(TextPanelTest, VeryLongLineStaysConsistentAcrossItsPieces)
{
    const std::pair<const char *, QString> cases[] = {
        {"no spaces", QString(1'000'000, u'x')},
        {"words", QString(u"slovo "_s).repeated(150'000)},
        {"surrogate pairs", QString(u"\U0001F600"_s).repeated(300'000)},
    };
    for (const auto &[name, line] : cases) {
        SCOPED_TRACE(name);
        panel->setText(line + u"\r\nend"_s);
        panel->grab();
        for (qsizetype p : {qsizetype(0), qsizetype(4094), qsizetype(4096), qsizetype(4098), qsizetype(12290),
                            line.size() - 2, line.size()}) {
            panel->setCursorPosition(p);
            const qsizetype at = panel->cursorPosition();
            const QRect caret = panel->cursorRect();
            ASSERT_TRUE(panel->contentsRect().contains(caret.topLeft())) << "position " << p;
            EXPECT_EQ(panel->positionAt(QPoint(caret.x(), caret.center().y())), at) << "position " << p;
        }
        QTest::keyClick(panel, Qt::Key_End, Qt::ControlModifier);
        QTest::keyClick(panel, Qt::Key_Up);
        QTest::keyClick(panel, Qt::Key_End);
        QTest::keyClick(panel, Qt::Key_Y);
        EXPECT_EQ(panel->text(), line + u"y\r\nend"_s);
        QTest::keyClick(panel, Qt::Key_Home, Qt::ControlModifier);
        QTest::keyClick(panel, Qt::Key_Down);
        EXPECT_GT(panel->cursorPosition(), 0);
        EXPECT_LT(panel->cursorPosition(), 100);
    }
}

// A double click in a word of megabytes (a hex dump) selects the part of it in its
// laid-out piece, and dragging by words goes on piece by piece: no mouse event walks the
// whole word.
TEST_F(TextPanelTest, WordsOfAHugeLineAreSelectedAPieceAtATime)
{
    panel->setText(QString(2'000'000, u'f') + u"\r\nend"_s);
    panel->setCursorPosition(1'000'000);
    const QRect caret = panel->cursorRect();
    QTest::mouseDClick(panel, Qt::LeftButton, {}, caret.center());
    const qsizetype selected = panel->selectedText().size();
    EXPECT_GT(selected, 0);
    EXPECT_LE(selected, 4096);
    EXPECT_LE(panel->anchorPosition(), 1'000'000);
    EXPECT_GE(panel->cursorPosition(), 1'000'000);

    // Dragging down a row takes the word on to the end of the piece there.
    const QPoint below = caret.center() + QPoint(0, caret.height());
    QMouseEvent drag(QEvent::MouseMove, below, panel->mapToGlobal(below), Qt::NoButton, Qt::LeftButton, {});
    QApplication::sendEvent(panel, &drag);
    EXPECT_GE(panel->selectedText().size(), selected);
    EXPECT_LE(panel->selectedText().size(), 2 * 4096);
}

TEST_F(TextPanelTest, LaysOutOnlyWhatIsOnScreen)
{
    QStringList lines;
    for (int i = 0; i < 20'000; ++i)
        lines << u"řádek %1 s několika slovy, které se zalomí"_s.arg(i);
    panel->setText(lines.join(u"\r\n"_s));
    const struct {
        const char *name;
        std::function<void()> action;
    } steps[] = {
        {"shown", [] {}},
        {"ctrl end", [&] { QTest::keyClick(panel, Qt::Key_End, Qt::ControlModifier); }},
        {"page up", [&] { QTest::keyClick(panel, Qt::Key_PageUp); }},
        {"typing", [&] { QTest::keyClicks(panel, "abc"); }},
        {"ctrl home", [&] { QTest::keyClick(panel, Qt::Key_Home, Qt::ControlModifier); }},
    };
    for (const auto &step : steps) {
        SCOPED_TRACE(step.name);
        step.action();
        panel->grab(); // painted
        EXPECT_GT(panel->layoutsHeld(), 0);
        EXPECT_LE(panel->layoutsHeld(), 12) << "lines off screen stay laid out";
        EXPECT_TRUE(panel->contentsRect().contains(panel->cursorRect().topLeft()));
    }
}

TEST_F(TextPanelTest, TabsStopEveryEightSpaces)
{
    // The x after the tabs is where as many spaces would bring it: eight for one tab
    // (also after a letter narrower than that), sixteen for two.
    struct Row {
        const char *name;
        QString text;
        int spaces;
    };
    const Row rows[] = {{"tab first", u"\tx"_s, 8}, {"after a letter", u"a\tx"_s, 8}, {"after two tabs", u"\t\tx"_s, 16}};
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        panel->setText(QString(row.spaces, u' ') + u'x');
        const int spaced = panel->characterRect(row.spaces).x();
        panel->setText(row.text);
        EXPECT_NEAR(panel->characterRect(row.text.size() - 1).x(), spaced, 1);
    }
}
