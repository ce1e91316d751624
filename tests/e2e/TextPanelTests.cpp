#include "E2eFixture.h"

// Typing, the mouse and both X11 clipboards on the real text panels.
class EndToEndTextPanel : public EndToEnd {
protected:
    void tool(const QStringList &arguments)
    {
        x->xdotool(arguments);
        QThread::msleep(150);
    }

    void mouseTo(int cx, int cy)
    {
        tool({QStringLiteral("mousemove"), QString::number(frame.x() + cx), QString::number(frame.y() + cy)});
    }

    void click(int cx, int cy, int button = 1, int times = 1)
    {
        mouseTo(cx, cy);
        tool({QStringLiteral("click"), QStringLiteral("--repeat"), QString::number(times), QStringLiteral("--delay"),
              QStringLiteral("80"), QString::number(button)});
    }

    void keys(const QString &sequence) { tool({QStringLiteral("key"), QStringLiteral("--delay"), QStringLiteral("60"), sequence}); }

    // Memo1's text as the program's save command writes it.
    QByteArray saveMemo1()
    {
        const QString out = cwd.filePath(QStringLiteral("memo1.txt"));
        click(231, 32); // Uložit textový soubor
        const auto dialog = x->waitForWindow(QStringLiteral("^Uložit jako$"));
        if (!dialog)
            return "(no save dialog)";
        QThread::msleep(300);
        tool({QStringLiteral("windowfocus"), QStringLiteral("--sync"), *dialog});
        keys(QStringLiteral("ctrl+a"));
        tool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("40"), out});
        keys(QStringLiteral("Return"));
        const auto message = x->waitForWindow(QStringLiteral("^dialogy$"));
        if (!message)
            return "(no message)";
        QThread::msleep(300);
        tool({QStringLiteral("windowfocus"), QStringLiteral("--sync"), *message});
        keys(QStringLiteral("Return"));
        for (int i = 0; i < 100 && !QFile::exists(out); ++i)
            QThread::msleep(100);
        QThread::msleep(300);
        return readFile(out);
    }
};

TEST_F(EndToEndTextPanel, TypedCzechAndPastesFromBothClipboardsAreSaved)
{
    start();
    const int memo1Below = 400; // below Memo1's one line: the caret goes to its end
    click(150, memo1Below);
    tool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("60"), QStringLiteral(" žluťoučký kůň")});

    // A double click on the first word selects it (and offers it as the primary selection).
    click(20, 88, 1, 2);
    keys(QStringLiteral("ctrl+c"));

    // Memo2: its text replaced by the clipboard. Selecting all of it made that the primary
    // selection, so the word is selected again before the middle button adds it at the end.
    click(700, 300);
    keys(QStringLiteral("ctrl+a"));
    keys(QStringLiteral("ctrl+v"));
    click(20, 88, 1, 2);
    click(700, 540, 2);

    // Memo2's text carried back to the end of Memo1 shows what it held.
    click(700, 300);
    keys(QStringLiteral("ctrl+a"));
    keys(QStringLiteral("ctrl+c"));
    click(150, memo1Below);
    keys(QStringLiteral("ctrl+v"));

    // Memo1 had no file behind it, so it is saved in windows-1250.
    EXPECT_EQ(saveMemo1(), QByteArray("Memo1 \x9Elu\x9Dou\xE8k\xFD k\xF9\xF2" "Memo1Memo1"));
}

// Another program that pastes gets every character of a selection and of a copy: Czech
// letters, and the line breaks as LF.
TEST_F(EndToEndTextPanel, AnotherProgramPastesEveryCharacter)
{
    start();
    click(150, 400); // below Memo1's one line: the caret goes to its end
    keys(QStringLiteral("Return"));
    tool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("60"), QStringLiteral("žluťoučký kůň")});
    keys(QStringLiteral("Return"));
    tool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("60"), QStringLiteral("ďábelské ódy")});
    const QByteArray want = QStringLiteral("Memo1\nžluťoučký kůň\nďábelské ódy").toUtf8();
    // Each line of the reader's output: the selection, then the clipboard.
    const auto pasted = [&](int which) {
        const QStringList lines = x->run(QStringLiteral(DIALOGY_SELECTION_READER), {}).split(u'\n');
        return which < lines.size() ? QByteArray::fromHex(lines[which].toLatin1()) : QByteArray("(nothing)");
    };
    keys(QStringLiteral("ctrl+a"));
    EXPECT_EQ(pasted(0), want);
    keys(QStringLiteral("ctrl+c"));
    EXPECT_EQ(pasted(1), want);
    // Typed over afterwards, the offers still hold the text as it was.
    keys(QStringLiteral("x"));
    EXPECT_EQ(pasted(0), want);
    EXPECT_EQ(pasted(1), want);
}

namespace {

struct DeadKeysCase {
    const char *name;
    QStringList keys;  // xdotool key names, one keystroke or chord each
    QByteArray saved;  // Memo1 as saved afterwards, in windows-1250
};

void PrintTo(const DeadKeysCase &c, std::ostream *os)
{
    *os << c.name;
}

} // namespace

// A Czech keyboard layout: accented letters come from dead keys through the toolkit's
// compose input context, typed at the end of Memo1's own text.
class CzechKeyboard : public EndToEndTextPanel, public ::testing::WithParamInterface<DeadKeysCase> {};

TEST_P(CzechKeyboard, DeadKeyLettersAreSaved)
{
    if (QStandardPaths::findExecutable(QStringLiteral("setxkbmap")).isEmpty()) {
        if (qEnvironmentVariable("CI") == u"true")
            FAIL() << "the Czech keyboard test needs setxkbmap";
        GTEST_SKIP() << "the Czech keyboard test needs setxkbmap (scripts/install-deps.sh installs it)";
    }
    int status = -1;
    x->run(QStringLiteral("setxkbmap"), {QStringLiteral("-display"), x->display(), QStringLiteral("cz")}, &status);
    ASSERT_EQ(status, 0) << "setxkbmap could not set the Czech layout";
    start();
    click(150, 400); // below Memo1's one line: the caret goes to its end
    for (const QString &key : GetParam().keys)
        keys(key);
    EXPECT_EQ(saveMemo1(), GetParam().saved);
}

INSTANTIATE_TEST_SUITE_P(
    , CzechKeyboard,
    ::testing::Values(
        DeadKeysCase{"CaronAcuteRing",
                     {QStringLiteral("dead_caron"), QStringLiteral("d"), QStringLiteral("dead_acute"), QStringLiteral("e"),
                      QStringLiteral("dead_abovering"), QStringLiteral("u"), QStringLiteral("dead_caron"),
                      QStringLiteral("shift+c")},
                     "Memo1\xEF\xE9\xF9\xC8"},
        DeadKeysCase{"RightAfterCrLf",
                     {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("Return"), QStringLiteral("dead_caron"),
                      QStringLiteral("d"), QStringLiteral("dead_acute"), QStringLiteral("y")},
                     "Memo1ab\r\n\xEF\xFD"}),
    [](const ::testing::TestParamInfo<DeadKeysCase> &info) { return std::string(info.param.name); });
