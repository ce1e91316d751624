// The text panel edits as the toolkit's own plain-text editor does: each row runs the same
// keys and mouse actions on both and compares text, caret and selection. Rows with a
// reason are the panel's deliberate differences; they state the panel's own result.
#include "FormFixture.h"

#include "gui/TextPanel.h"
#include "textfile/EncodedText.h"
#include "textfile/TextFile.h"

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QGuiApplication>
#include <QPlainTextEdit>
#include <QTextBlock>

#include <limits>

using namespace Qt::StringLiterals;

namespace {

// One row of the comparison. Rows without a reason give just the first five fields and take their
// expected result from the toolkit's editor; rows with a reason fill in the rest and are checked
// against that instead.
struct Scenario {
    const char *name;
    QString text; // CR LF between lines
    // Width in pixels of every widget in the row, which decides where lines wrap; the height is
    // the same for all rows.
    int width;
    // CR and LF count as one unit each and a surrogate pair as two, so in "ab" CR LF "cd" the
    // letter c is at position 4.
    qsizetype start; // caret, a position in text
    QString script;  // typed characters, {Key} with modifiers, {click x,y} and the like
    // Also the switch between the two kinds of row: when it is null, the three fields below are
    // not looked at.
    const char *difference = nullptr; // why the toolkit's editor ends elsewhere
    QString wantText = {};            // the panel's result in a difference row
    // The default of -1 is no valid position, so a row with a reason that forgot its results would
    // fail. Equal cursor and anchor mean that nothing is selected.
    qsizetype wantCursor = -1;
    qsizetype wantAnchor = -1;
};

// Sixteen three-letter words, 63 units without a line break, too long for one row at a width of
// 168. This and Lines must stay above Scenarios, which copies them while the file's variables are
// initialised in the order they are defined.
const QString Long = QStringLiteral("aaa bbb ccc ddd eee fff ggg hhh iii jjj kkk lll mmm nnn ooo ppp");

const QString Lines = [] {
    QStringList lines;
    for (int i = 0; i < 40; ++i)
        lines << u"line %1"_s.arg(i);
    return lines.join(u"\r\n"_s);
}();

// Positions follow from counting units. Left from 4 in "ab" CR LF "cd" goes to 2, since a break is
// crossed in one step; Right from 1 over a surrogate pair goes to 3. Shift+Enter at 2 inserts CR
// LF and leaves the caret at 4. The last row passes a null reason, so despite its place among the
// differences it is compared with the toolkit's editor.
const Scenario Scenarios[] = {
    // Characters and lines.
    {"right twice then type", u"abc"_s, 168, 0, u"{Right}{Right}X"_s},
    {"left from a line's start goes before its break", u"ab\r\ncd"_s, 168, 4, u"{Left}"_s},
    {"right at a line's end goes past its break", u"ab\r\ncd"_s, 168, 2, u"{Right}"_s},
    {"right steps over a surrogate pair", u"a\U0001F600b"_s, 168, 1, u"{Right}"_s},
    {"backspace takes a surrogate pair", u"a\U0001F600b"_s, 168, 3, u"{BS}"_s},
    {"delete takes a surrogate pair", u"a\U0001F600b"_s, 168, 1, u"{Del}"_s},
    {"delete takes a letter with its accent", u"e\u0301x"_s, 168, 0, u"{Del}"_s},
    {"backspace takes only the accent", u"e\u0301x"_s, 168, 2, u"{BS}"_s},
    {"backspace joins lines", u"ab\r\ncd"_s, 168, 4, u"{BS}"_s},
    {"delete joins lines", u"ab\r\ncd"_s, 168, 2, u"{Del}"_s},
    {"backspace at the start does nothing", u"ab"_s, 168, 0, u"{BS}"_s},
    {"delete at the end does nothing", u"ab"_s, 168, 2, u"{Del}"_s},
    // Words.
    {"ctrl right by words", u"one two, three"_s, 296, 0, u"{Ctrl+Right}{Ctrl+Right}{Ctrl+Right}"_s},
    {"ctrl left by words", u"one two, three"_s, 296, 14, u"{Ctrl+Left}{Ctrl+Left}"_s},
    {"ctrl right crosses a line break", u"ab\r\ncd"_s, 168, 2, u"{Ctrl+Right}"_s},
    {"ctrl left crosses a line break", u"ab\r\ncd"_s, 168, 4, u"{Ctrl+Left}"_s},
    {"ctrl backspace deletes a word", u"one two"_s, 168, 7, u"{Ctrl+BS}"_s},
    {"ctrl delete deletes a word and its spaces", u"one  two"_s, 168, 0, u"{Ctrl+Del}"_s},
    {"ctrl delete at a line's end joins lines", u"ab\r\ncd"_s, 168, 2, u"{Ctrl+Del}"_s},
    {"ctrl shift right selects a word", u"one two"_s, 168, 0, u"{Ctrl+Shift+Right}"_s},
    // Rows and the whole text.
    {"end of a wrapped row stops before its space", Long, 168, 0, u"{End}"_s},
    {"home on the second row", Long, 168, 0, u"{End}{Right}{Right}{Home}"_s},
    {"down keeps the column", u"abcdef\r\nxy\r\nabcdef"_s, 168, 5, u"{Down}{Down}"_s},
    {"down through wrapped rows", Long, 168, 2, u"{Down}{Down}"_s},
    {"up on the first row stays", u"abc\r\nd"_s, 168, 2, u"{Up}"_s},
    {"down on the last row stays", u"abc\r\nd"_s, 168, 5, u"{Down}"_s},
    {"ctrl end and ctrl home", u"ab\r\ncd"_s, 168, 1, u"{Ctrl+End}X{Ctrl+Home}Y"_s},
    {"ctrl shift end selects to the end", u"ab\r\ncd"_s, 168, 1, u"{Ctrl+Shift+End}"_s},
    {"shift home selects the row", u"abc def"_s, 168, 5, u"{Shift+Home}"_s},
    {"page down on a short text goes to the last row", u"abc\r\ndef\r\ngh"_s, 168, 1, u"{PgDown}"_s},
    {"page up on a short text goes to the first row", u"abc\r\ndef\r\ngh"_s, 168, 11, u"{PgUp}"_s},
    {"page down on a long text", Lines, 168, 1, u"{PgDown}"_s},
    {"ctrl down and ctrl up", u"ab\r\ncd\r\nef"_s, 168, 4, u"{Ctrl+Down}X{Ctrl+Up}Y"_s},
    {"shift up selects to the row above", u"abcd\r\nefgh"_s, 168, 8, u"{Shift+Up}"_s},
    {"shift page down selects to the last row", Lines, 168, 1, u"{Shift+PgDown}"_s},
    {"ctrl shift home selects to the start", u"ab\r\ncd"_s, 168, 5, u"{Ctrl+Shift+Home}"_s},
    // Selections.
    {"typing replaces the selection", u"hello"_s, 168, 0, u"{Shift+Right}{Shift+Right}X"_s},
    {"left ends a selection at its start", u"hello world"_s, 168, 2, u"{Shift+Right}{Shift+Right}{Left}"_s},
    {"right ends a selection at its end", u"hello world"_s, 168, 6, u"{Shift+Left}{Shift+Left}{Right}"_s},
    {"select all then type", u"ab\r\ncd"_s, 168, 1, u"{Ctrl+A}new"_s},
    {"backspace removes the selection", u"ab\r\ncd"_s, 168, 1, u"{Shift+Down}{BS}"_s},
    // History.
    {"typing is undone", u"ab"_s, 168, 2, u"cd{Ctrl+Z}"_s},
    {"undo then redo", u"ab"_s, 168, 2, u"x{Ctrl+Z}{Ctrl+Y}"_s},
    {"ctrl shift z redoes", u"ab"_s, 168, 2, u"x{Ctrl+Z}{Ctrl+Shift+Z}"_s},
    {"backspaces are undone together", u"hello"_s, 168, 5, u"{BS}{BS}{BS}{Ctrl+Z}"_s},
    {"deletes are undone together", u"hello"_s, 168, 0, u"{Del}{Del}{Ctrl+Z}"_s},
    {"moving the caret ends a step", u"abc"_s, 168, 1, u"xy{Home}z{Ctrl+Z}"_s},
    {"replacing a selection is undone at once", u"abc def"_s, 168, 1, u"{Shift+Right}{Shift+Right}X{Ctrl+Z}"_s},
    {"typing after undo drops the redo", u"ab"_s, 168, 2, u"x{Ctrl+Z}y{Ctrl+Y}"_s},
    // Line breaks.
    {"enter splits a line", u"abcd"_s, 168, 2, u"{Enter}"_s},
    {"enter is undone", u"abcd"_s, 168, 2, u"{Enter}{Ctrl+Z}"_s},
    {"enter then a click on a later line", u"ab\r\ncdef\r\ngh"_s, 296, 1, u"{Enter}{click 14,34}"_s},
    {"joined lines then down and end", u"ab\r\ncd\r\nefgh\r\nij"_s, 296, 4, u"{BS}{Down}{End}"_s},
    {"undone join then a click on a later line", u"ab\r\ncd\r\nef"_s, 296, 4, u"{BS}{Ctrl+Z}{click 14,34}"_s},
    {"pasted lines then up", u"ab\r\ncd"_s, 296, 0, u"{Shift+Down}{Ctrl+C}{Ctrl+End}{Ctrl+V}{Ctrl+V}{Up}{Up}"_s},
    {"insert key types nothing", u"abc"_s, 168, 0, u"{Ins}x"_s},
    {"escape types nothing", u"abc"_s, 168, 1, u"{Esc}x"_s},
    {"tab moves on and types nothing", u"ab"_s, 168, 1, u"{Tab}"_s},
    {"czech letters are typed", u""_s, 168, 0, u"Příliš žluťoučký kůň"_s},
    // Clipboard.
    {"cut a word and paste it at the end", u"hello world"_s, 296, 0, u"{Ctrl+Shift+Right}{Ctrl+X}{End}{Ctrl+V}"_s},
    {"copy two lines and paste them", u"ab\r\ncd"_s, 296, 0, u"{Ctrl+A}{Ctrl+C}{Ctrl+End}{Ctrl+V}"_s},
    {"shift del cuts, shift ins pastes", u"hello"_s, 168, 0, u"{Shift+Right}{Shift+Del}{End}{Shift+Ins}"_s},
    {"ctrl ins copies", u"ab\r\ncd"_s, 168, 0, u"{Shift+End}{Ctrl+Ins}{Ctrl+End}{Shift+Ins}"_s},
    {"paste replaces the selection", u"one two"_s, 168, 0, u"{Ctrl+Shift+Right}{Ctrl+C}{End}{Shift+Left}{Shift+Left}{Ctrl+V}"_s},
    // Mouse.
    {"click places the caret", u"hello world"_s, 296, 0, u"{click 30,8}"_s},
    {"click right of a line goes to its end", u"ab\r\ncd"_s, 296, 0, u"{click 150,8}"_s},
    {"click on the second line", u"ab\r\ncdef"_s, 296, 0, u"{click 12,21}"_s},
    {"click below the text goes to its end", u"ab\r\ncd"_s, 296, 0, u"{click 50,100}"_s},
    {"click on a wrapped row", Long, 168, 0, u"{click 20,21}"_s},
    {"shift click extends the selection", u"hello world"_s, 296, 1, u"{shiftclick 40,8}"_s},
    {"drag selects", u"hello world"_s, 296, 0, u"{drag 8,8 50,8}"_s},
    {"drag across lines", u"hello\r\nworld"_s, 296, 0, u"{drag 20,8 20,21}"_s},
    {"double click selects a word", u"one two three"_s, 296, 0, u"{dclick 30,8}"_s},
    {"double click on punctuation", u"a,,b"_s, 296, 0, u"{dclick 9,8}"_s},
    {"double click then drag extends by words", u"one two three four"_s, 296, 0, u"{dragwords 30,8 70,8}"_s},
    {"double click then drag back extends by words", u"one two three four"_s, 296, 0, u"{dragwords 60,8 10,8}"_s},
    {"triple click selects the line and its break", u"ab cd\r\nef"_s, 296, 0, u"{tclick 10,8}"_s},
    {"triple click on the last line", u"ab\r\ncd ef"_s, 296, 0, u"{tclick 10,21}"_s},
    {"click then type", u"hello world"_s, 296, 0, u"{click 30,8}X"_s},
    // Deliberate differences.
    {"shift enter breaks the line", u"abcd"_s, 168, 2, u"{Shift+Enter}"_s,
     "the toolkit inserts U+2028, which a windows-1250 file cannot hold", u"ab\r\ncd"_s, 4, 4},
    {"ctrl enter breaks the line", u"abcd"_s, 168, 2, u"{Ctrl+Enter}"_s,
     "the toolkit's editor ignores Ctrl+Enter", u"ab\r\ncd"_s, 4, 4},
    {"typing is undone a word at a time", u""_s, 168, 0, u"ab cd{Ctrl+Z}"_s,
     "the toolkit undoes all typing since the caret last moved", u"ab "_s, 3, 3},
    {"paragraph separator stays a character", u"a\u2029b"_s, 168, 0, u"{Right}{Right}"_s,
     "the toolkit takes U+2029 for a paragraph break", u"a\u2029b"_s, 2, 2},
    {"frame marks stay characters", u"a\uFDD0b\uFDD1"_s, 168, 0, u"{Ctrl+End}{BS}"_s,
     "the toolkit takes U+FDD0 and U+FDD1 for frame marks", u"a\uFDD0b"_s, 3, 3},
    {"a lone CR stays a character", u"a\rb"_s, 168, 0, u"{Right}{Del}"_s,
     "the toolkit turns a lone CR into a paragraph break", u"ab"_s, 1, 1},
    {"page down twice and up once", Lines, 168, 1, u"{PgDown}{PgDown}{PgUp}"_s,
     "pages move the caret by the rows that fit, both ways; the toolkit scrolls by the rows fully shown "
     "and keeps the caret's place on screen, so going back may end a row off", Lines, 73, 73},
    {"line separator deleted as a character", u"a\u2028b"_s, 168, 1, u"{Del}{Right}"_s, nullptr},
};

// Runs a script on a widget; mouse actions go to target (the editor's viewport) at
// points given in the widget's own coordinates.
void run(QWidget *keys, QWidget *mouse, const QString &script)
{
    // Scripts give points in the outer widget, but mouse events need the receiver's own
    // coordinates. For the panel both are the same widget and the shift is zero; for the editor it
    // is the offset of the viewport inside the frame.
    const QPoint shift = mouse->mapTo(keys, QPoint(0, 0));
    auto point = [&](QStringView text) {
        const auto xy = text.split(u',');
        return QPoint(xy[0].toInt(), xy[1].toInt()) - shift;
    };
    // Reads the script one UTF-16 unit at a time. A brace opens an action and has to be closed,
    // since the search for the end relies on it; for the same reason a brace cannot be typed as
    // text.
    for (qsizetype i = 0; i < script.size(); ++i) {
        if (script[i] != u'{') {
            // Any character, as a keyboard layout would type it.
            for (QEvent::Type type : {QEvent::KeyPress, QEvent::KeyRelease}) {
                // Carries the text but no key code, so the receiver has to insert what the event
                // says and cannot rely on the key.
                QKeyEvent event(type, Qt::Key_unknown, Qt::NoModifier, script.mid(i, 1));
                QApplication::sendEvent(keys, &event);
            }
            continue;
        }
        const qsizetype close = script.indexOf(u'}', i);
        // For "{click 30,8}" at i = 0 the closing brace is at 11, and mid(1, 10) gives "click
        // 30,8". Setting i to the brace lets the loop's own step move past it.
        const QString action = script.mid(i + 1, close - i - 1);
        i = close;
        // The words are views into action, which therefore has to live as long as they are used.
        const auto words = QStringView(action).split(u' ');
        if (words[0] == u"click") {
            QTest::mouseClick(mouse, Qt::LeftButton, {}, point(words[1]));
        } else if (words[0] == u"shiftclick") {
            QTest::mouseClick(mouse, Qt::LeftButton, Qt::ShiftModifier, point(words[1]));
        } else if (words[0] == u"dclick" || words[0] == u"tclick") {
            // A triple click is a double click followed at once by one more click at the same
            // point; anything that took time in between could make it count as a new single click.
            QTest::mouseDClick(mouse, Qt::LeftButton, {}, point(words[1]));
            if (words[0] == u"tclick")
                QTest::mouseClick(mouse, Qt::LeftButton, {}, point(words[1]));
        } else if (words[0] == u"dragwords") {
            // A double click whose second press is held and moved.
            const QPoint from = point(words[1]);
            const QPoint to = point(words[2]);
            // Sent step by step because QTest::mouseDClick also releases the button, and extending
            // by words needs it still held after the second press.
            QTest::mouseClick(mouse, Qt::LeftButton, {}, from);
            QMouseEvent press(QEvent::MouseButtonPress, from, mouse->mapToGlobal(from), Qt::LeftButton,
                              Qt::LeftButton, {});
            QApplication::sendEvent(mouse, &press);
            QMouseEvent twice(QEvent::MouseButtonDblClick, from, mouse->mapToGlobal(from), Qt::LeftButton,
                              Qt::LeftButton, {});
            QApplication::sendEvent(mouse, &twice);
            // In a move no button has changed, hence NoButton, while the held left button is given
            // in the next argument; without it this would be a plain hover and select nothing.
            QMouseEvent move(QEvent::MouseMove, to, mouse->mapToGlobal(to), Qt::NoButton, Qt::LeftButton, {});
            QApplication::sendEvent(mouse, &move);
            // The release names the left button as the one that changed and reports none as still
            // held.
            QMouseEvent release(QEvent::MouseButtonRelease, to, mouse->mapToGlobal(to), Qt::LeftButton,
                                Qt::NoButton, {});
            QApplication::sendEvent(mouse, &release);
        } else if (words[0] == u"drag") {
            QTest::mousePress(mouse, Qt::LeftButton, {}, point(words[1]));
            QTest::mouseMove(mouse, point(words[2]));
            QTest::mouseRelease(mouse, Qt::LeftButton, {}, point(words[2]));
        } else {
            Qt::KeyboardModifiers modifiers;
            const auto parts = action.split(u'+');
            // Everything before the last plus is a modifier: "Ctrl+Shift+Right" gives two and
            // leaves Right as the key. A name other than Ctrl or Shift is taken as Alt.
            for (qsizetype p = 0; p + 1 < parts.size(); ++p)
                modifiers |= parts[p] == u"Ctrl" ? Qt::ControlModifier : parts[p] == u"Shift" ? Qt::ShiftModifier : Qt::AltModifier;
            // Names of more than one letter have to be listed here to be usable in a script. Enter
            // stands for the main Return key, not the one on the number pad.
            static const std::pair<const char16_t *, Qt::Key> names[] = {
                {u"Left", Qt::Key_Left}, {u"Right", Qt::Key_Right}, {u"Up", Qt::Key_Up}, {u"Down", Qt::Key_Down},
                {u"Home", Qt::Key_Home}, {u"End", Qt::Key_End}, {u"PgUp", Qt::Key_PageUp},
                {u"PgDown", Qt::Key_PageDown}, {u"BS", Qt::Key_Backspace}, {u"Del", Qt::Key_Delete},
                {u"Enter", Qt::Key_Return}, {u"Tab", Qt::Key_Tab}, {u"Ins", Qt::Key_Insert}, {u"Esc", Qt::Key_Escape}};
            const QString name = parts.last();
            // A single capital letter is turned into its key by its distance from A, so Z is Key_A
            // + 25. Longer names stay unknown until the table supplies them.
            Qt::Key key = name.size() == 1 ? Qt::Key(Qt::Key_A + (name[0].unicode() - u'A')) : Qt::Key_unknown;
            for (const auto &[n, k] : names) {
                if (name == QStringView(n))
                    key = k;
            }
            // Catches a misspelt name in a script and shows the action, since otherwise the row
            // would just seem to edit wrongly.
            EXPECT_NE(key, Qt::Key_unknown) << action.toStdString();
            QTest::keyClick(keys, key, modifiers);
        }
    }
}

// Counts the whole CR LF pairs before a position, which is how far the two ways of counting have
// drifted apart: for position 4 in "ab" CR LF "cd" it is 1, so the toolkit's position is 3.
qsizetype linesBefore(const QString &text, qsizetype position)
{
    return QStringView(text).first(position).count(u"\r\n");
}

} // namespace

// Holds one visible window in which the tests place the panel and the toolkit's editor, so that
// both inherit the same font and can take the focus.
class TextPanelOracle : public FormTest {
protected:
    QWidget window;

    void SetUp() override
    {
        FormTest::SetUp();
        application();
        QFont font;
        font.setFamilies({QStringLiteral("Tahoma"), QStringLiteral("Liberation Sans"), QStringLiteral("DejaVu Sans")});
        // Given in pixels rather than points, so the letters do not grow with the screen's
        // resolution and the mouse points in the scripts keep falling on the same places.
        font.setPixelSize(11);
        window.setFont(font);
        // Leaves room for both widgets at once: the panel takes y from 10 to 130 and the editor
        // from 140 to 260.
        window.resize(700, 300);
        window.show();
    }
};

TEST_F(TextPanelOracle, EditsAsTheToolkitsEditorDoes)
{
    for (const Scenario &s : Scenarios) {
        SCOPED_TRACE(s.name);
        // Emptied before every run, because a paste would otherwise bring in what an earlier run
        // had copied and hide a failed copy.
        QGuiApplication::clipboard()->clear();
        auto *panel = new gui::TextPanel(&window);
        panel->setGeometry(10, 10, s.width, 120);
        panel->show();
        panel->setText(s.text);
        panel->setCursorPosition(s.start);
        panel->setFocus();
        run(panel, panel, s.script);

        // The same on the text held as a file's bytes, in chunks of a few units: it ends
        // where the panel on the decoded text ends.
        const QByteArray bytes = s.text.toUtf8();
        // Skips texts that do not come back unchanged from UTF-8, since the two panels would then
        // start from different contents.
        if (textfile::decode(bytes, textfile::Encoding::Utf8) == s.text) {
            SCOPED_TRACE("text held as a file's bytes");
            QGuiApplication::clipboard()->clear();
            // With pieces this small their edges fall inside even short texts, so moves, deletions
            // and selections have to work across them.
            auto cut = textfile::cutEncoded(bytes, textfile::Encoding::Utf8, std::numeric_limits<qsizetype>::max(), 8);
            ASSERT_TRUE(cut.has_value());
            auto *filePanel = new gui::TextPanel(&window);
            filePanel->setGeometry(10, 10, s.width, 120);
            filePanel->show();
            // The cut text is moved into the buffer and must not be used afterwards.
            filePanel->setBuffer(editor::TextBuffer(std::move(*cut), 8));
            filePanel->setCursorPosition(s.start);
            filePanel->setFocus();
            run(filePanel, filePanel, s.script);
            // Compared with the first panel and not with the toolkit, so the check holds for the
            // rows with a deliberate difference too.
            EXPECT_EQ(filePanel->text(), panel->text());
            EXPECT_EQ(filePanel->cursorPosition(), panel->cursorPosition());
            EXPECT_EQ(filePanel->anchorPosition(), panel->anchorPosition());
            delete filePanel;
            // The second panel took the focus for its own run; it is given back once that panel is
            // gone.
            panel->setFocus();
        }

        if (s.difference) {
            SCOPED_TRACE(s.difference);
            EXPECT_EQ(panel->text(), s.wantText);
            EXPECT_EQ(panel->cursorPosition(), s.wantCursor);
            EXPECT_EQ(panel->anchorPosition(), s.wantAnchor);
            // Deleted here as well, since continue skips the clean-up at the end of the loop and
            // the panel would stay in the window under the next row's.
            delete panel;
            continue;
        }

        QGuiApplication::clipboard()->clear();
        auto *editor = new QPlainTextEdit(&window);
        editor->setGeometry(10, 140, s.width, 120);
        editor->setLineWrapMode(QPlainTextEdit::WidgetWidth);
        // Scroll bars would narrow the viewport and move the wraps, and the rows would then differ
        // for a reason that has nothing to do with editing.
        editor->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        editor->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        // By default the editor types a tab character. The panel lets Tab move on to the next
        // widget, and this setting makes the two comparable.
        editor->setTabChangesFocus(true);
        editor->show();
        QString plain = s.text;
        editor->setPlainText(plain.replace(u"\r\n"_s, u"\n"_s));
        QTextCursor cursor = editor->textCursor();
        // The editor counts a line break as one position and the row as two, so one is taken off
        // for each break before the caret: 4 becomes 3 in "ab" CR LF "cd".
        cursor.setPosition(int(s.start - linesBefore(s.text, s.start)));
        editor->setTextCursor(cursor);
        editor->setFocus();
        // Keys go to the editor itself but mouse events to its viewport, the child widget that
        // receives them in a Qt scroll area.
        run(editor, editor->viewport(), s.script);

        // Collected block by block instead of through toPlainText, which would turn characters
        // such as U+2028 into line feeds and hide a difference.
        QStringList paragraphs;
        for (QTextBlock b = editor->document()->begin(); b.isValid(); b = b.next())
            paragraphs << b.text();
        const QTextCursor after = editor->textCursor();
        // The way back from the editor's positions: the block number equals the breaks before the
        // position, each worth one more unit. Position 3 in "ab" LF "cd" is in block 1 and gives
        // 4. It uses the edited document, as the script may have added or joined lines.
        auto ours = [&](int position) {
            return qsizetype(position) + editor->document()->findBlock(position).blockNumber();
        };
        EXPECT_EQ(panel->text(), paragraphs.join(u"\r\n"_s));
        EXPECT_EQ(panel->cursorPosition(), ours(after.position()));
        EXPECT_EQ(panel->anchorPosition(), ours(after.anchor()));
        delete panel;
        delete editor;
    }
}

// A screen reader speaks a line by the attribute runs that cover it: every offset's run
// holds the offset and stays within its line, as the toolkit's editor reports them (a
// paragraph's text one run, its break another).
TEST_F(TextPanelOracle, AttributeRunsAreThoseOfTheToolkitsEditor)
{
    struct Case {
        const char *name;
        QString text; // CR LF between lines
        qsizetype caret;
    };
    const Case cases[] = {
        {"three lines, the last of one letter", u"Příliš žluťoučký kůň\r\núpěl ďábelské ódy.\r\nM"_s, 3},
        {"empty lines between", u"ab\r\n\r\n\r\ncd"_s, 5},
        {"a break at the end", u"ab\r\n"_s, 4},
        {"one letter", u"M"_s, 0},
        {"a line wrapped into rows", Long + u"\r\nx"_s, 40},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto *panel = new gui::TextPanel(&window);
        panel->setGeometry(10, 10, 168, 120);
        panel->setText(c.text);
        panel->setCursorPosition(c.caret);
        auto *editor = new QPlainTextEdit(&window);
        editor->setGeometry(10, 140, 168, 120);
        QString plain = c.text;
        editor->setPlainText(plain.replace(u"\r\n"_s, u"\n"_s));
        // Takes off one for each CR before the offset, so both halves of a break fall on the same
        // toolkit position: in "ab" CR LF, offsets 2 and 3 both give 2.
        const auto toolkitOffset = [&](qsizetype ours) { return int(ours - QStringView(c.text).first(ours).count(u'\r')); };
        // Adds one for each LF before the offset. The toolkit's run for the break in "ab" LF, from
        // 2 to 3, thus becomes 2 to 4 and covers CR and LF together.
        const auto ourOffset = [&](int toolkits) { return toolkits + int(QStringView(plain).first(toolkits).count(u'\n')); };
        QTextCursor cursor = editor->textCursor();
        cursor.setPosition(toolkitOffset(c.caret));
        editor->setTextCursor(cursor);

        QAccessibleTextInterface *ours = QAccessible::queryAccessibleInterface(panel)->textInterface();
        QAccessibleTextInterface *toolkits = QAccessible::queryAccessibleInterface(editor)->textInterface();
        // The attributes at the start serve as the model for all other offsets, so the text is
        // first checked to name a font, or a row of empty strings would pass.
        const QString attributes = [&] { int s, e; return ours->attributes(0, &s, &e); }();
        EXPECT_TRUE(attributes.contains(u"font-family:"_s)) << attributes.toStdString();
        // Starts two before the text and ends one past its last position, so that offsets outside
        // the text are compared as well.
        for (int offset = -2; offset <= int(c.text.size()) + 1; ++offset) {
            SCOPED_TRACE(offset);
            // No call is expected to give -9, so an output that was left unset shows up in the
            // comparison.
            int start = -9, end = -9, wantStart = -9, wantEnd = -9;
            const QString got = ours->attributes(offset, &start, &end);
            const bool inText = offset >= 0 && offset <= c.text.size();
            // Only offsets inside the text can be converted, since taking the first so many units
            // needs a valid count. One past our end is mapped to one past the toolkit's, for "ab"
            // CR LF from 5 to 4; negative offsets go through unchanged.
            toolkits->attributes(inText ? toolkitOffset(offset) : offset == c.text.size() + 1 ? int(plain.size()) + 1 : offset,
                                 &wantStart, &wantEnd);
            // Where the toolkit reports no run, the panel has to give exactly -1 for both ends,
            // and its attribute string is not examined.
            if (wantStart < 0) {
                EXPECT_EQ(std::pair(start, end), std::pair(-1, -1));
                continue;
            }
            EXPECT_EQ(std::pair(start, end), std::pair(ourOffset(wantStart), ourOffset(wantEnd)));
            EXPECT_EQ(got, attributes) << "the whole text has one font and colour";
        }
        delete panel;
        delete editor;
    }
}
