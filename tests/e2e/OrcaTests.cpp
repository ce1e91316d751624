#include "Orca.h"

// What a blind user hears and feels on a braille display: Orca itself reads the real
// program while keys are pressed, and the same keys on the toolkit's own editor (a stock
// QPlainTextEdit with the same text, name and description) are what it should say.
class EndToEndOrca : public EndToEnd {
protected:
    static inline const QString Name = QStringLiteral("Text dokumentu");
    static inline const QString Description = QStringLiteral("Text otevřeného textového souboru, který lze upravit a uložit");
    // Three lines, the last of one letter; UTF-8, CR LF between them.
    static inline const QByteArray Bytes = QStringLiteral("Příliš žluťoučký kůň\r\núpěl ďábelské ódy.\r\nM").toUtf8();

    ScreenReader bus;
    Orca orca;
    QTemporaryDir orcaFiles;
    QProcess reference;

    void SetUp() override
    {
        EndToEnd::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        REQUIRE_SCREEN_READER_TOOLS();
        REQUIRE_ORCA();
        // A layout that has the Czech letters: xdotool then types them with keys of the
        // keyboard, not by remapping a spare key for a moment, which a program may read
        // only after the mapping is back.
        int status = -1;
        x->run(QStringLiteral("setxkbmap"), {QStringLiteral("-layout"), QStringLiteral("cz")}, &status);
        ASSERT_EQ(status, 0) << "setxkbmap -layout cz failed";
        const QString failure = bus.start(x->environment());
        ASSERT_TRUE(failure.isEmpty()) << failure.toStdString();
        QProcessEnvironment environment = x->environment();
        for (const auto &[name, value] : bus.programEnvironment())
            environment.insert(name, value);
        const QString orcaFailure = orca.start(environment, orcaFiles.path());
        ASSERT_TRUE(orcaFailure.isEmpty()) << orcaFailure.toStdString();
        QFile file(cwd.filePath(QStringLiteral("radky.txt")));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(Bytes);
    }

    void TearDown() override
    {
        if (reference.state() != QProcess::NotRunning) {
            reference.kill();
            reference.waitForFinished(3000);
        }
        EndToEnd::TearDown();
        orca.stop();
        bus.stop();
    }

    // Gives the window the keyboard, as a window manager would, once Orca has heard of the program.
    void focusWindow(const QString &namePattern)
    {
        const auto found = x->waitForWindow(namePattern);
        ASSERT_TRUE(found.has_value()) << "no window named " << namePattern.toStdString();
        x->xdotool({QStringLiteral("windowfocus"), QStringLiteral("--sync"), *found});
        orca.settle();
    }

    void startReference()
    {
        QString text = QString::fromUtf8(Bytes);
        QFile file(cwd.filePath(QStringLiteral("radky-lf.txt")));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).toUtf8());
        file.close();
        // On Orca's buses and display, in Orca's environment.
        reference.setProcessEnvironment(orca.environment());
        reference.setProcessChannelMode(QProcess::ForwardedChannels);
        reference.start(QStringLiteral(DIALOGY_REFERENCE_EDITOR), {file.fileName(), Name, Description});
        ASSERT_TRUE(reference.waitForStarted(5000));
        ASSERT_NO_FATAL_FAILURE(focusWindow(QStringLiteral("^Dialog - reference$")));
    }

    void startDialogy()
    {
        // On Orca's buses and display, with a home of its own; Memo1 opens the file.
        start(QStringLiteral(DIALOGY_EXE), bus.programEnvironment(), {QStringLiteral("radky.txt")});
        if (HasFatalFailure())
            return;
        ASSERT_NO_FATAL_FAILURE(focusWindow(QStringLiteral("^Dialog - pr")));
    }

    Orca::Output press(const QString &keys)
    {
        return orca.press(*x, keys.split(u' '));
    }

    // The braille line from the text panel's name on: what comes before it names the
    // program and its window, which differ between the two.
    static QString fromName(const QString &braille)
    {
        const qsizetype at = braille.indexOf(Name);
        return at < 0 ? braille : braille.mid(at);
    }

    static QStringList fromName(const QStringList &braille)
    {
        QStringList out;
        for (const QString &line : braille)
            out << fromName(line);
        return out;
    }

    static std::string show(const Orca::Output &o)
    {
        return ("speech: [" + o.speech.join(QStringLiteral("] [")) + "]\nbraille: [" +
                o.braille.join(QStringLiteral("] [")) + "]")
            .toStdString();
    }
};

namespace {

// One key and what Orca says after it; the braille wanted is the last line shown, from
// the panel's name on. Rows with a reason are the program's deliberate differences from
// the toolkit's editor: they state what Orca says for the program alone.
struct Step {
    const char *name;
    const char *keys; // xdotool's arguments; a modifier is held down across the key
    QStringList speech;
    QString braille = {};
    const char *difference = nullptr;
};

const Step Steps[] = {
    {"down to the second line", "key Down", {QStringLiteral("úpěl ďábelské ódy.")},
     QStringLiteral("Text dokumentu úpěl ďábelské ódy. $l")},
    {"down to the line of one letter", "key Down", {QStringLiteral("M")}, QStringLiteral("Text dokumentu M $l")},
    {"up again", "key Up", {QStringLiteral("úpěl ďábelské ódy.")}, QStringLiteral("Text dokumentu úpěl ďábelské ódy. $l")},
    {"end of the line", "key End", {QStringLiteral("blank")}, QStringLiteral("Text dokumentu úpěl ďábelské ódy. $l")},
    {"home", "key Home", {QStringLiteral("ú")}, QStringLiteral("Text dokumentu úpěl ďábelské ódy. $l")},
    {"shift right selects a letter", "keydown shift key Right keyup shift",
     {QStringLiteral("ú"), QStringLiteral("selected")}, QStringLiteral("Text dokumentu úpěl ďábelské ódy. $l")},
    {"shift right selects another", "keydown shift key Right keyup shift",
     {QStringLiteral("p"), QStringLiteral("selected")}, QStringLiteral("Text dokumentu úpěl ďábelské ódy. $l")},
    {"end drops the selection", "key End", {QStringLiteral("Text unselected."), QStringLiteral("blank")},
     QStringLiteral("Text dokumentu úpěl ďábelské ódy. $l")},
    {"up to the first line", "key Up", {QStringLiteral("Příliš žluťoučký kůň")},
     QStringLiteral("Text dokumentu Příliš žluťoučký kůň $l")},
    {"a typed letter", "key a", {QStringLiteral("a")}, QStringLiteral("Text dokumentu Příliš žluťoučký kůňa $l")},
    {"a typed Czech letter", "key scaron", {QStringLiteral("š")}, QStringLiteral("Text dokumentu Příliš žluťoučký kůňaš $l")},
    {"backspace speaks the letter it deleted", "key BackSpace", {QStringLiteral("š")},
     QStringLiteral("Text dokumentu Příliš žluťoučký kůňa $l"),
     "the toolkit's editor tells what it deleted as spaces, and Orca speaks a space"},
};

} // namespace

TEST_F(EndToEndOrca, SpeaksAndBraillesTheTextAsForTheToolkitsEditor)
{
    // The toolkit's editor first: one Tab from its button to the text.
    ASSERT_NO_FATAL_FAILURE(startReference());
    const Orca::Output referenceFocus = press(QStringLiteral("key Tab"));
    std::vector<Orca::Output> want;
    for (const Step &step : Steps)
        want.push_back(press(QString::fromLatin1(step.keys)));
    reference.kill();
    reference.waitForFinished(3000);
    orca.settle();

    // The program: four Tabs from its first button to Memo1.
    ASSERT_NO_FATAL_FAILURE(startDialogy());
    for (int i = 0; i < 3; ++i)
        press(QStringLiteral("key Tab"));
    const Orca::Output focus = press(QStringLiteral("key Tab"));
    const QStringList wantFocus = {Name + QStringLiteral(" text."), QStringLiteral("Příliš žluťoučký kůň."),
                                   Description + u'.'};
    EXPECT_EQ(referenceFocus.speech, wantFocus) << show(referenceFocus);
    EXPECT_EQ(focus.speech, wantFocus) << show(focus);
    ASSERT_FALSE(focus.braille.isEmpty()) << show(focus);
    EXPECT_EQ(fromName(focus.braille.last()), QStringLiteral("Text dokumentu Příliš žluťoučký kůň $l")) << show(focus);

    for (size_t i = 0; i < std::size(Steps); ++i) {
        const Step &step = Steps[i];
        SCOPED_TRACE(step.name);
        const Orca::Output got = press(QString::fromLatin1(step.keys));
        EXPECT_EQ(got.speech, step.speech) << show(got);
        EXPECT_EQ(got.braille.isEmpty() ? QString() : fromName(got.braille.last()), step.braille) << show(got);
        if (step.difference)
            continue;
        EXPECT_EQ(got.speech, want[i].speech) << "the program:\n" << show(got) << "\nthe toolkit's editor:\n" << show(want[i]);
        EXPECT_EQ(fromName(got.braille), fromName(want[i].braille))
            << "the program:\n" << show(got) << "\nthe toolkit's editor:\n" << show(want[i]);
        // The reference says what a reader works out, too: else the wants above are wrong.
        EXPECT_EQ(want[i].speech, step.speech) << "the toolkit's editor:\n" << show(want[i]);
    }
}

// Each of the three text panels is named for what it holds, and its whole first line is
// spoken, a line of one letter too.
TEST_F(EndToEndOrca, NamesEachTextPanelOnFocus)
{
    ASSERT_NO_FATAL_FAILURE(startDialogy());
    QFile introduction(QStringLiteral(DIALOGY_BUILD_DIR "/uvod.txt"));
    ASSERT_TRUE(introduction.open(QIODevice::ReadOnly));
    QString firstLine = QString::fromUtf8(introduction.readLine()).trimmed();
    if (firstLine.startsWith(QChar(0xFEFF)))
        firstLine.remove(0, 1);

    struct Panel {
        const char *component;
        int tabs; // from the control before it
        QStringList speech;
    };
    const Panel panels[] = {
        {"Memo1", 4, {QStringLiteral("Text dokumentu text."), QStringLiteral("Příliš žluťoučký kůň."), Description + u'.'}},
        {"Memo2", 1,
         {QStringLiteral("Úvod a fragment programu text."), firstLine + u'.',
          QStringLiteral("Úvod k programu, nebo po zaškrtnutí Zobrazit fragment programu ukázka kódu posledního příkazu.")}},
        {"Memo3", 3,
         {QStringLiteral("Proužek ukázkového souboru text."), QStringLiteral("M."),
          QStringLiteral("Pracovní proužek s větou, kterou příkazy s textovým souborem zapíší do ukázkového souboru.")}},
    };
    for (const Panel &panel : panels) {
        SCOPED_TRACE(panel.component);
        for (int i = 1; i < panel.tabs; ++i)
            press(QStringLiteral("key Tab"));
        const Orca::Output got = press(QStringLiteral("key Tab"));
        EXPECT_EQ(got.speech, panel.speech) << show(got);
    }
}
