/*
 * Loads files with exact bytes into the main window's memo, sometimes edits the text through the
 * memo's panel, then compares text, encoding and saved bytes. Each test gets a new window from the
 * fixture, and the files it loads and saves lie in the test's temporary folder. Expected bytes are
 * written out as escapes, so a change in encoding, preamble or line breaks shows up as a
 * difference.
 */
#include "FormFixture.h"

#include "gui/Exceptions.h"

#include "gui/TextPanel.h"

#include <sys/stat.h>

namespace {

// Turns a thrown gui::Exception into its message, so a failure can be compared like a value. Any
// other exception type passes through and fails the test.
std::string errorOf(const std::function<void()> &action)
{
    try {
        action();
    } catch (const gui::Exception &e) {
        return e.message().toStdString();
    }
    return "no error";
}

} // namespace

class MemoTest : public FormTest {
protected:
    // The introduction has to be on disk before createForm(), and the base SetUp() has to come
    // first because it points the application at this test's program folder.
    void SetUp() override
    {
        FormTest::SetUp();
        putProgramFile(QStringLiteral("uvod.txt"), "\xEF\xBB\xBFintro");
        createForm();
    }
};

TEST_F(MemoTest, KeepsTextAndEncodingWhenAReadFails)
{
    gui::Memo &memo = Form1->Memo1;
    // The length 10 is given because the bytes contain zeros; without it the array would end at
    // the first one. The literal is split after \xFE so that the A is not read as another hex
    // digit.
    memo.LoadFromFile(writeFile(QStringLiteral("le.txt"), QByteArray("\xFF\xFE" "A\0\r\0\n\0B\0", 10)));
    ASSERT_EQ(memo.text(), QStringLiteral("A\r\nB"));
    ASSERT_EQ(memo.encoding(), textfile::Encoding::Utf16LE);

    const QString missing = path(QStringLiteral("missing.txt"));
    // The preamble marks the file as UTF-8, and C0 80 is an overlong form that UTF-8 forbids, so
    // decoding has to fail after "ok " has already been read.
    const QString broken = writeFile(QStringLiteral("broken.txt"), "\xEF\xBB\xBFok \xC0\x80");
    const QString big = writeFile(QStringLiteral("big.txt"), "\xEF\xBB\xBF" + QByteArray(64, 'x'));
    const QString pipe = path(QStringLiteral("pipe"));
    // Opening a pipe for reading normally blocks until a writer appears, and none ever does here,
    // so a load that simply opened it would hang the test.
    ASSERT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0666), 0);
    // One less than the 64 characters in big.txt. The same file loads below with a capacity of 64
    // although it has 67 bytes, so the preamble does not count.
    memo.setCapacity(63);

    const std::pair<QString, std::string> failures[] = {
        {missing, "Cannot open file \"" + missing.toStdString() + "\". No such file or directory"},
        {dir.path(), "Cannot open file \"" + dir.path().toStdString() + "\". Is a directory"},
        {pipe, "Cannot open file \"" + pipe.toStdString() + "\". Is a pipe, not a regular file"},
        {broken, "File \"" + broken.toStdString() + "\" is not valid UTF-8 text"},
        {big, "Text exceeds memo capacity"},
    };
    // The memo is not reloaded between cases, so the text and encoding of the first load must
    // outlast all the failures in turn.
    for (const auto &[file, message] : failures) {
        SCOPED_TRACE(file.toStdString());
        EXPECT_EQ(errorOf([&] { memo.LoadFromFile(file); }), message);
        EXPECT_EQ(memo.text(), QStringLiteral("A\r\nB"));
        EXPECT_EQ(memo.encoding(), textfile::Encoding::Utf16LE);
    }

    memo.setCapacity(64);
    memo.LoadFromFile(big);
    EXPECT_EQ(memo.text(), QString(64, u'x'));
    EXPECT_EQ(memo.encoding(), textfile::Encoding::Utf8);
}

TEST_F(MemoTest, EqualTextLeavesThePanelAlone)
{
    gui::Memo &memo = Form1->Memo1;
    const QString file = writeFile(QStringLiteral("a.txt"), "first\r\nsecond");
    memo.LoadFromFile(file);
    auto *panel = static_cast<gui::TextPanel *>(memo.widget());
    // Position 9 serves as a marker: a panel that is given new text goes back to 0, as the last
    // check shows, so a surviving 9 means it was left alone.
    panel->setCursorPosition(9);

    // The same text in another encoding: the encoding changes, the panel does not.
    memo.LoadFromFile(writeFile(QStringLiteral("b.txt"), "\xEF\xBB\xBF" "first\nsecond"));
    // The bare LF in b.txt is decoded as CR LF, which makes the two texts equal although the files
    // differ.
    EXPECT_EQ(panel->cursorPosition(), 9);
    EXPECT_EQ(memo.encoding(), textfile::Encoding::Utf8);

    memo.LoadFromFile(writeFile(QStringLiteral("c.txt"), "first\r\nsecond!"));
    EXPECT_EQ(memo.text(), QStringLiteral("first\r\nsecond!"));
    EXPECT_EQ(panel->cursorPosition(), 0);
}

TEST_F(MemoTest, SavesExactlyWhatItHolds)
{
    gui::Memo &memo = Form1->Memo1;
    // No-break space and the euro sign are windows-1250 characters; the editor must not
    // turn the former into a plain space.
    const QByteArray cp1250 = "a\xA0" "b\x80\r\n\r\nc\r\n";
    // A0 cannot follow an ASCII letter in UTF-8, so these bytes are read as windows-1250. The
    // empty line and the final line break have to survive as well.
    memo.LoadFromFile(writeFile(QStringLiteral("in.txt"), cp1250));
    EXPECT_EQ(memo.text(), QStringLiteral("a\u00A0b€\r\n\r\nc\r\n"));
    memo.SaveToFile(path(QStringLiteral("out.txt")));
    EXPECT_EQ(readFile(path(QStringLiteral("out.txt"))), cp1250);

    const QString nowhere = path(QStringLiteral("no/such/folder/x.txt"));
    EXPECT_EQ(errorOf([&] { memo.SaveToFile(nowhere); }),
              "Cannot create file \"" + nowhere.toStdString() + "\". No such file or directory");
}

// Most text files here are UTF-8 without a preamble: what is typed into one is saved as
// UTF-8 again, without a preamble, never as windows-1250 behind the UTF-8 bytes. An ASCII
// file reads the same in both and stays windows-1250.
TEST_F(MemoTest, TypingIntoUtf8WithoutPreambleKeepsItUtf8)
{
    gui::Memo &memo = Form1->Memo1;
    auto *panel = static_cast<gui::TextPanel *>(memo.widget());
    // The typed letter shows which encoding was used: ď is C4 8F in UTF-8 but the single byte EF
    // in windows-1250.
    const struct {
        const char *name;
        QByteArray file;
        textfile::Encoding encoding;
        QByteArray saved; // after "ď" is typed at the end
    } cases[] = {
        {"Utf8", "\xC5\xBDlu\xC5\xA5ou\xC4\x8Dk\xC3\xBD k\xC5\xAF\xC5\x88", textfile::Encoding::Utf8NoPreamble,
         "\xC5\xBDlu\xC5\xA5ou\xC4\x8Dk\xC3\xBD k\xC5\xAF\xC5\x88\xC4\x8F"},
        {"Ascii", "kun", textfile::Encoding::SystemDefault, "kun\xEF"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        memo.LoadFromFile(writeFile(QStringLiteral("in.txt"), c.file));
        EXPECT_EQ(memo.encoding(), c.encoding);
        panel->setCursorPosition(memo.text().size());
        // The letter travels as the event's text, with Key_unknown as its key, so the test does
        // not depend on a keyboard layout.
        QTest::sendKeyEvent(QTest::Click, panel, Qt::Key_unknown, QStringLiteral("ď"), Qt::NoModifier);
        memo.SaveToFile(path(QStringLiteral("out.txt")));
        EXPECT_EQ(readFile(path(QStringLiteral("out.txt"))), c.saved);
    }
}

// A text that begins with U+FEFF keeps it through a save and a read: without a preamble
// the character would be taken for one, so that file gets one. The rest of a long file is
// saved from its own bytes, chunk by chunk.
TEST_F(MemoTest, ALeadingFeffSurvivesSavingAndReading)
{
    gui::Memo &memo = Form1->Memo1;
    auto *panel = static_cast<gui::TextPanel *>(memo.widget());
    // Over 500,000 bytes in all. The growing line number changes the line length, so the two-byte
    // characters do not keep to one fixed spacing across the chunks.
    QByteArray longUtf8;
    for (int line = 0; line < 20'000; ++line)
        longUtf8 += "\xC5\xBElu\xC5\xA5ou\xC4\x8Dk\xC3\xBD k\xC5\xAF\xC5\x88 " + QByteArray::number(line) + "\r\n";
    // In the saved bytes the first EF BB BF is the preamble and the second is the character
    // itself. With only one of them, the next read would take it as the preamble and lose the
    // character. The UTF-16 cases double FF FE or FE FF for the same reason.
    const struct {
        const char *name;
        QByteArray file;
        bool typeFeff; // U+FEFF typed at the start before saving
        QByteArray saved;
    } cases[] = {
        {"Utf8 without preamble, typed", "\xC5\xBElu\xC5\xA5", true, "\xEF\xBB\xBF\xEF\xBB\xBF\xC5\xBElu\xC5\xA5"},
        {"long Utf8 without preamble, typed", longUtf8, true, "\xEF\xBB\xBF\xEF\xBB\xBF" + longUtf8},
        {"Utf8 beginning with it", "\xEF\xBB\xBF\xEF\xBB\xBF" "a", false, "\xEF\xBB\xBF\xEF\xBB\xBF" "a"},
        {"Utf16LE beginning with it", QByteArray("\xFF\xFE\xFF\xFE" "a\0", 6), false,
         QByteArray("\xFF\xFE\xFF\xFE" "a\0", 6)},
        {"Utf16BE beginning with it", QByteArray("\xFE\xFF\xFE\xFF\0a", 6), false,
         QByteArray("\xFE\xFF\xFE\xFF\0a", 6)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        memo.LoadFromFile(writeFile(QStringLiteral("in.txt"), c.file));
        if (c.typeFeff) {
            panel->setCursorPosition(0);
            QTest::sendKeyEvent(QTest::Click, panel, Qt::Key_unknown, QStringLiteral("\uFEFF"), Qt::NoModifier);
        }
        // Taken after any typing and before the save, so the reload is compared with what the memo
        // really held.
        const QString text = memo.text();
        ASSERT_TRUE(text.startsWith(u'\uFEFF'));
        memo.SaveToFile(path(QStringLiteral("out.txt")));
        EXPECT_EQ(readFile(path(QStringLiteral("out.txt"))), c.saved);
        memo.LoadFromFile(path(QStringLiteral("out.txt")));
        EXPECT_EQ(memo.text(), text);
    }
}

TEST_F(MemoTest, ShiftEnterKeepsAWindows1250FileInWindows1250)
{
    gui::Memo &memo = Form1->Memo1;
    memo.LoadFromFile(writeFile(QStringLiteral("cz.txt"), "\x9A" "x"));
    ASSERT_EQ(memo.text(), QStringLiteral("šx"));
    auto *panel = static_cast<gui::TextPanel *>(memo.widget());
    panel->setCursorPosition(1);
    // Qt's own text editors insert U+2028 on Shift+Enter, a character windows-1250 lacks. Here all
    // three forms of Enter must give a plain CR LF, hence three of them between 9A and x.
    for (Qt::KeyboardModifiers modifiers : {Qt::ShiftModifier, Qt::ControlModifier, Qt::NoModifier})
        QTest::keyClick(panel, Qt::Key_Return, modifiers);
    memo.SaveToFile(path(QStringLiteral("out.txt")));
    EXPECT_EQ(readFile(path(QStringLiteral("out.txt"))), QByteArray("\x9A\r\n\r\n\r\nx"));
}

TEST_F(MemoTest, FileRoundTripKeepsEveryCharacterTheDecodersProduce)
{
    gui::Memo &memo = Form1->Memo1;
    // UTF-16 holds all of them, lone surrogates included; the decoders make every break CR LF.
    const char16_t units[] = {u'a', 0x2028, u'b', 0x2029, 0xFDD0, 0xFDD1, 0xD800, u'c', 0xDC00, 0,
                              1, 0x1F, 0x7F, u'd', 0xFEFF, 0xFFFE, u'\r', u'\n', u'e'};
    QByteArray bytes("\xFF\xFE", 2);
    // Low byte first, to match the FF FE preamble: 0x2028 becomes 28 20.
    for (char16_t u : units)
        bytes.append(char(u & 0xFF)).append(char(u >> 8));
    memo.LoadFromFile(writeFile(QStringLiteral("all.txt"), bytes));
    // The size is passed explicitly because one of the units is 0, which would otherwise end the
    // string early.
    EXPECT_EQ(memo.text(), QString(reinterpret_cast<const QChar *>(units), std::size(units)));
    memo.SaveToFile(path(QStringLiteral("back.txt")));
    EXPECT_EQ(readFile(path(QStringLiteral("back.txt"))), bytes);
}

TEST_F(MemoTest, TakesTheTextOverWithoutCopyingIt)
{
    QString text(100'000, u'x');
    // Noted before the move, since the local string no longer owns the buffer afterwards. An equal
    // address at the end shows that neither setText() nor text() made a copy.
    const QChar *data = text.constData();
    Form1->Memo1.setText(std::move(text));
    EXPECT_EQ(Form1->Memo1.text().constData(), data);
}
