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

    const QString out = cwd.filePath(QStringLiteral("memo1.txt"));
    click(231, 32); // Uložit textový soubor
    const auto dialog = x->waitForWindow(QStringLiteral("^Uložit jako$"));
    ASSERT_TRUE(dialog.has_value());
    QThread::msleep(300);
    tool({QStringLiteral("windowfocus"), QStringLiteral("--sync"), *dialog});
    keys(QStringLiteral("ctrl+a"));
    tool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("40"), out});
    keys(QStringLiteral("Return"));
    const auto message = x->waitForWindow(QStringLiteral("^dialogy$"));
    ASSERT_TRUE(message.has_value());
    QThread::msleep(300);
    tool({QStringLiteral("windowfocus"), QStringLiteral("--sync"), *message});
    keys(QStringLiteral("Return"));
    for (int i = 0; i < 100 && !QFile::exists(out); ++i)
        QThread::msleep(100);
    QThread::msleep(300);
    // Memo1 had no file behind it, so it is saved in windows-1250.
    EXPECT_EQ(readFile(out), QByteArray("Memo1 \x9Elu\x9Dou\xE8k\xFD k\xF9\xF2" "Memo1Memo1"));
}
