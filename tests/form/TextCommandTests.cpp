/*
 * Clicks the form's text commands with scripted answers and checks the panels, the windows and the
 * bytes on disk. Button1 opens into Memo1 and Button2 saves from it; both first make sure of a
 * sample file at home, then show the file dialog and a message, do the work, and with CheckBox1
 * ticked put a fragment into Memo2. The encoding found on opening stays with Memo1 and decides the
 * bytes written on saving. As answers are used in order, they have to be queued in the order of
 * the windows before the click. A separate test compares the fragment files with the handlers'
 * source.
 */
#include "FormFixture.h"

#include <QAbstractButton>

namespace {

const QString Sentence = QStringLiteral("Zkuste použít nějaký jiný text.");
// The same sentence in windows-1250, one byte a letter: 9E is ž, ED is í, EC is ě and FD is ý.
// Each escape is followed by a character that is not a hexadecimal digit, which is what ends it.
const QByteArray SentenceCp1250 = "Zkuste pou\x9E\xEDt n\xECjak\xFD jin\xFD text.";

} // namespace

class TextCommandTest : public FormTest {
protected:
    void SetUp() override
    {
        FormTest::SetUp();
        putProgramFile(QStringLiteral("uvod.txt"), "\xEF\xBB\xBFintro");
        // Each fragment names its own file, so Memo2 shows which command supplied it: OTS1.txt for
        // Button1, UTS1.txt for Button2.
        for (const char *name : {"OTS1.txt", "UTS1.txt"})
            putProgramFile(QString::fromLatin1(name), QByteArray("\xEF\xBB\xBF") + "fragment " + name);
        createForm();
    }

    QString sample() const { return homeFile(QStringLiteral("aaa.txt")); }

    // Opens a file through Button1 and answers its two windows.
    void openText(const QString &typed, ModalDriver::Shown *message = nullptr)
    {
        modals.thenFileDialog(typed);
        modals.thenMessage(message);
        click(Form1->Button1);
    }

    // Works like openText but through Button2; what is written is the current text of Memo1 in the
    // encoding that panel holds.
    void saveText(const QString &typed, ModalDriver::Shown *message = nullptr)
    {
        modals.thenFileDialog(typed);
        modals.thenMessage(message);
        click(Form1->Button2);
    }
};

TEST_F(TextCommandTest, OpeningAsPresetShowsTheSample)
{
    QString preset;
    ModalDriver::Shown message;
    modals.thenFileDialog(sample(), &preset);
    modals.thenMessage(&message);
    click(Form1->Button1);

    EXPECT_EQ(preset, sample());
    // No test code wrote this file: the command creates it before its dialog, so it is there to be
    // opened under the preset name.
    EXPECT_EQ(readFile(sample()), SentenceCp1250);
    EXPECT_EQ(message.text, QStringLiteral("Otevírá se soubor: ") + sample());
    EXPECT_EQ(message.title, QStringLiteral("form_tests"));
    EXPECT_EQ(message.icon, QMessageBox::NoIcon);
    EXPECT_EQ(message.buttons, 1);
    EXPECT_EQ(Form1->Memo1.text(), Sentence);
    // The sample has no preamble, so it is read in the system default encoding, the code page, and
    // Memo1 remembers that for the next save.
    EXPECT_EQ(Form1->Memo1.encoding(), textfile::Encoding::SystemDefault);
    EXPECT_EQ(Form1->Memo3.text(), Sentence);
    EXPECT_EQ(Form1->Memo2.text(), QStringLiteral("intro")) << "the fragment step ran unticked";
}

TEST_F(TextCommandTest, SavingKeepsTheEncodingOfTheFileOpened)
{
    struct Case {
        const char *name;
        QByteArray in;
        QByteArray out;
    };
    // Rows with zero bytes give their length, since a plain literal would end at the first zero.
    // In the UTF-16 LE row the lone LF gains a CR, two more bytes, so 6 become 8. The split
    // literal there keeps "a" from being read as part of the escape. In the last row C5 99 passes
    // through the code page unchanged.
    const Case cases[] = {
        {"UTF-16 BE", QByteArray("\xFE\xFF\0\x01\x0D\0\r\0\n\0b", 10), QByteArray("\xFE\xFF\0\x01\x0D\0\r\0\n\0b", 10)},
        {"UTF-16 LE, LF only", QByteArray("\xFF\xFE" "a\0\n\0", 6), QByteArray("\xFF\xFE" "a\0\r\0\n\0", 8)},
        {"UTF-8", "\xEF\xBB\xBF\xC5\x99\r\n", "\xEF\xBB\xBF\xC5\x99\r\n"},
        {"no preamble, UTF-8 inside", "\xC5\x99\ra", "\xC5\x99\r\na"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString in = writeFile(QStringLiteral("in.txt"), c.in);
        // The same target serves all rows, so from the second one on the save also replaces an
        // existing, possibly longer file.
        const QString out = path(QStringLiteral("out.txt"));
        openText(in);
        ModalDriver::Shown message;
        saveText(out, &message);
        EXPECT_EQ(message.text, QStringLiteral("Ukládá se soubor: ") + out);
        EXPECT_EQ(readFile(out), c.out);
    }
}

TEST_F(TextCommandTest, SavingBeforeAnyOpenWritesTheCodePage)
{
    const QString out = path(QStringLiteral("bez přípony"));
    saveText(out);
    // Memo1's starting text comes out as five plain bytes without a preamble. Unlike the picture
    // command, this one adds no extension to the typed name.
    EXPECT_EQ(readFile(out), QByteArray("Memo1")) << "the name is used as typed";
    EXPECT_FALSE(QFile::exists(out + QStringLiteral(".txt")));
}

TEST_F(TextCommandTest, CancellingRewritesNothingAndStillShowsTheFragment)
{
    for (bool ticked : {false, true}) {
        SCOPED_TRACE(ticked ? "ticked" : "unticked");
        Form1->CheckBox1.setChecked(ticked);
        // Set again for each value of the tick; unticked, this text must survive both commands.
        Form1->Memo2.setText(QStringLiteral("typed"));
        for (auto [button, fragment] : {std::pair{&Form1->Button1, "fragment OTS1.txt"},
                                        std::pair{&Form1->Button2, "fragment UTS1.txt"}}) {
            // Removed before each click so that finding it afterwards proves that this very
            // command wrote it, although its dialog was cancelled.
            QFile::remove(sample());
            ModalDriver::Shown message;
            modals.thenCancelFileDialog();
            modals.thenMessage(&message);
            click(*button);
            EXPECT_EQ(message.text, QStringLiteral("Operace ukončena"));
            EXPECT_EQ(readFile(sample()), SentenceCp1250);
            EXPECT_EQ(Form1->Memo2.text(), ticked ? QString::fromLatin1(fragment) : QStringLiteral("typed"));
        }
    }

    // Unticked, missing fragments are never looked for.
    Form1->CheckBox1.setChecked(false);
    QFile::remove(programFile(QStringLiteral("OTS1.txt")));
    // Just the dialog and its message are queued, so an error window about the missing fragment
    // would have no answer waiting.
    modals.thenCancelFileDialog();
    modals.thenMessage();
    click(Form1->Button1);
}

TEST_F(TextCommandTest, AFileAtTheSamplePathIsNeverOverwritten)
{
    const QByteArray mine = "the user's own words\r\n";
    QFile file(sample());
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(mine);
    file.close();

    modals.thenCancelFileDialog();
    modals.thenMessage();
    click(Form1->Button2);
    openText(sample());
    EXPECT_EQ(readFile(sample()), mine);
    EXPECT_EQ(Form1->Memo1.text(), QStringLiteral("the user's own words\r\n"));
    // Memo3 shows the program's own sentence even though the file at the sample path says
    // something else, so its text does not come from that file.
    EXPECT_EQ(Form1->Memo3.text(), Sentence);

    // Nor is a dangling link there followed.
    ASSERT_TRUE(QFile::remove(sample()));
    // The first argument is the link's target, the second the link itself. QFile::exists reports
    // false for a link whose target is missing, so a check by that alone would take the path as
    // free, and writing there would create the target.
    ASSERT_TRUE(QFile::link(path(QStringLiteral("nowhere")), sample()));
    modals.thenCancelFileDialog();
    modals.thenMessage();
    click(Form1->Button1);
    EXPECT_FALSE(QFile::exists(path(QStringLiteral("nowhere"))));
}

TEST_F(TextCommandTest, FailuresComeAfterTheMessageAndSkipTheFragment)
{
    Form1->CheckBox1.setChecked(true);
    Form1->Memo2.setText(QStringLiteral("before"));

    const QString missing = path(QStringLiteral("missing.txt"));
    ModalDriver::Shown message, error;
    modals.thenFileDialog(missing);
    modals.thenMessage(&message);
    modals.thenMessage(&error);
    click(Form1->Button1);
    EXPECT_EQ(message.text, QStringLiteral("Otevírá se soubor: ") + missing);
    EXPECT_EQ(error.text, QStringLiteral("Cannot open file \"%1\". No such file or directory.").arg(missing));
    EXPECT_EQ(error.icon, QMessageBox::Critical);
    EXPECT_EQ(Form1->Memo1.text(), QStringLiteral("Memo1"));
    EXPECT_EQ(Form1->Memo2.text(), QStringLiteral("before"));

    // The folder itself is missing, so creating the file fails. The message has already been shown
    // by then, hence two answers again.
    const QString nowhere = path(QStringLiteral("no such folder/x.txt"));
    modals.thenFileDialog(nowhere);
    modals.thenMessage(&message);
    modals.thenMessage(&error);
    click(Form1->Button2);
    EXPECT_EQ(message.text, QStringLiteral("Ukládá se soubor: ") + nowhere);
    EXPECT_EQ(error.text, QStringLiteral("Cannot create file \"%1\". No such file or directory.").arg(nowhere));
    EXPECT_EQ(Form1->Memo2.text(), QStringLiteral("before"));

    // A sample that cannot be written ends the command before its dialog.
    qputenv("HOME", path(QStringLiteral("no home")).toUtf8());
    // One message and no file dialog are queued: the sample is written first, and its failure ends
    // the command. The changed HOME counts although the form already exists, so the folder is
    // looked up at the click.
    modals.thenMessage(&error);
    click(Form1->Button1);
    EXPECT_TRUE(error.text.startsWith(QStringLiteral("Cannot create file \"%1/aaa.txt\".").arg(path(QStringLiteral("no home")))))
        << error.text.toStdString();
    EXPECT_EQ(Form1->Memo3.text(), Sentence);
}

// The fragments beside the program are the handlers' own current code.
TEST(Fragments, AreTheHandlersAsTheyStandInTheSource)
{
    QFile sourceFile(QStringLiteral(DIALOGY_SOURCE_DIR "/Unit1/Unit1.cpp"));
    ASSERT_TRUE(sourceFile.open(QIODevice::ReadOnly));
    const QString source = QString::fromUtf8(sourceFile.readAll());

    for (auto [handler, fragment] : {std::pair{"Button1Click", "OTS1.txt"}, std::pair{"Button2Click", "UTS1.txt"},
                                     std::pair{"Button3Click", "OPS1.txt"}, std::pair{"Button4Click", "UPS1.txt"}}) {
        SCOPED_TRACE(fragment);
        // The definition runs from its signature to the first closing brace at the start of a
        // line. The search finds the line feed before that brace, and end + 2 takes in this line
        // feed and the brace but not the one after it.
        const qsizetype begin = source.indexOf(QStringLiteral("void TForm1::%1()").arg(QLatin1StringView(handler)));
        ASSERT_GE(begin, 0);
        const qsizetype end = source.indexOf(QStringLiteral("\n}\n"), begin);
        ASSERT_GT(end, begin);
        const QString definition = source.mid(begin, end + 2 - begin);

        const auto read = textfile::readTextFile(QStringLiteral(DIALOGY_BUILD_DIR "/") + QLatin1StringView(fragment));
        ASSERT_TRUE(read.has_value());
        EXPECT_EQ(read->encoding, textfile::Encoding::Utf8);
        // The source has bare LF and the fragment CR LF. replace() changes its string in place, so
        // it works on a copy and leaves the constant definition as it was.
        EXPECT_EQ(read->text, QString(definition).replace(QStringLiteral("\n"), QStringLiteral("\r\n")));
        EXPECT_TRUE(definition.contains(QStringLiteral("ShowFragment(")));
    }
}

TEST_F(TextCommandTest, DialogsSpeakCzech)
{
    QString title;
    QStringList buttons;
    modals.then([&](QWidget *w) {
        title = w->windowTitle();
        // The ampersands mark keyboard shortcuts and may stand anywhere in a label, so they are
        // removed before the comparison.
        for (const QAbstractButton *button : w->findChildren<QAbstractButton *>())
            buttons << button->text().remove(u'&');
        // Rejecting the dialog counts as cancelling, which is why one more message has to be
        // answered afterwards.
        static_cast<QDialog *>(w)->reject();
    });
    modals.thenMessage();
    click(Form1->Button1);
    EXPECT_EQ(title, QStringLiteral("Otevřít"));
    EXPECT_TRUE(buttons.contains(QStringLiteral("Zrušit"))) << buttons.join(u',').toStdString();
}
