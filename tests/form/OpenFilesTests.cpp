/*
 * Opens files on a real form by the routes that bypass its dialogs, a list of arguments and a
 * drop, and checks which panel each file ends in. An argument becomes a FileToOpen, holding either
 * a local file name or a refused address with its reason, and openFiles works through the list in
 * order, going on to the next file after a failure. Drops are simulated with Qt's enter and drop
 * events and are taken once acceptDroppedFiles has been called on the form. Answers to error
 * windows must be queued on modals before the action that raises them. The argument and option
 * tests need no form.
 */
#include "FormFixture.h"

#include "app/OpenFiles.h"

#include <QDir>
#include <QDropEvent>
#include <QImage>
#include <QMimeData>
#include <QUrl>

#include <sys/stat.h>

using namespace Qt::StringLiterals;

// Gives each test a new form and a folder with one file for every way of choosing a panel: known
// extensions in both cases, no extension, an unknown one, and a picture whose bytes do not fit its
// extension.
class OpenFilesTest : public FormTest {
protected:
    // Path of the red bitmap, set in SetUp once path() can be used; the drop test turns it into a
    // URL.
    QString picture;

    void SetUp() override
    {
        FormTest::SetUp();
        // Has to exist before createForm, because the form shows this text in Memo2. The three
        // leading bytes are the UTF-8 preamble and do not appear in the panel, which reads back as
        // "intro".
        putProgramFile(QStringLiteral("uvod.txt"), "\xEF\xBB\xBFintro");
        createForm();
        QImage red(2, 2, QImage::Format_RGB32);
        red.fill(Qt::red);
        // The upper-case extension is deliberate: choosing the picture panel must not depend on
        // case. The format is passed to save() explicitly, so writing the file does not rest on
        // the extension.
        picture = path(QStringLiteral("cervena.BMP"));
        ASSERT_TRUE(red.save(picture, "BMP"));
        writeFile(QStringLiteral("prvni.txt"), "prvni");
        writeFile(QStringLiteral("druhy.TXT"), "druhy");
        writeFile(QStringLiteral("poznamky"), "bez pripony");
        writeFile(QStringLiteral("zapis.log"), "zapis");
        // The extension sends this file to the picture loader, and the contents then make it fail
        // there, which is the case of a picture that is chosen correctly but cannot be read.
        writeFile(QStringLiteral("rozbity.ico"), "not an icon");
    }

    // The button commands write aaa.txt and aaa.bmp into the home folder as samples. Opening by
    // argument or drop must leave neither behind, so both have to be absent.
    bool noSamples() const
    {
        return !QFile::exists(homeFile(QStringLiteral("aaa.txt"))) && !QFile::exists(homeFile(QStringLiteral("aaa.bmp")));
    }
};

TEST_F(OpenFilesTest, EachNameGoesToItsPanelAndFailuresShowTheErrorWindow)
{
    struct Case {
        const char *name;
        // Bare names are placed in the test folder by path(); entries beginning with "file:" are
        // passed on as they stand.
        QStringList files;
        // Rows that open no text file expect "Memo1", the text a new form starts with, which shows
        // that the panel was left alone.
        QString memo;            // Memo1's text afterwards
        bool picture;            // Image1 holds a picture afterwards
        QStringList errorTexts;  // error windows, in order
    };
    const QString missing = path(QStringLiteral("chybi.txt"));
    const Case cases[] = {
        {"text file", {QStringLiteral("prvni.txt")}, QStringLiteral("prvni"), false, {}},
        {".TXT in upper case is text", {QStringLiteral("druhy.TXT")}, QStringLiteral("druhy"), false, {}},
        {"no extension is text", {QStringLiteral("poznamky")}, QStringLiteral("bez pripony"), false, {}},
        {"an unknown extension is text", {QStringLiteral("zapis.log")}, QStringLiteral("zapis"), false, {}},
        {"picture extension in upper case", {QStringLiteral("cervena.BMP")}, QStringLiteral("Memo1"), true, {}},
        {"last text wins, picture beside it",
         {QStringLiteral("prvni.txt"), QStringLiteral("cervena.BMP"), QStringLiteral("druhy.TXT")},
         QStringLiteral("druhy"), true, {}},
        {"a missing file is reported and the next still opens",
         {QStringLiteral("chybi.txt"), QStringLiteral("prvni.txt")}, QStringLiteral("prvni"), false,
         {QStringLiteral("Cannot open file \"%1\". No such file or directory.").arg(missing)}},
        {"a broken picture is reported with the picture rules",
         {QStringLiteral("rozbity.ico"), QStringLiteral("prvni.txt")}, QStringLiteral("prvni"), false,
         {QStringLiteral("Icon image is not valid.")}},
        {"a pipe is refused at once and the next still opens",
         {QStringLiteral("roura"), QStringLiteral("prvni.txt")}, QStringLiteral("prvni"), false,
         {QStringLiteral("Cannot open file \"%1\". Is a pipe, not a regular file.").arg(path(QStringLiteral("roura")))}},
        {"an address for another computer is refused",
         {QStringLiteral("file://server/share/prvni.txt"), QStringLiteral("druhy.TXT")}, QStringLiteral("druhy"), false,
         {QStringLiteral("Cannot open file \"file://server/share/prvni.txt\". "
                         "The address names a file on another computer.")}},
    };
    // The pipe has no writer, and an ordinary blocking open for reading would wait for one. The
    // row therefore also shows that the file type is checked before any such open.
    ASSERT_EQ(::mkfifo(QFile::encodeName(path(QStringLiteral("roura"))).constData(), 0666), 0);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Each row needs a new form: otherwise Memo1 and Image1 would keep what the previous row
        // loaded, and a row expecting "Memo1" or no picture would fail.
        delete Form1;
        Form1 = nullptr;
        createForm();
        // Sized in full before any address is taken, since modals keeps pointers into it and a
        // later reallocation would leave them dangling. A row without errors queues no answers.
        std::vector<ModalDriver::Shown> shown(c.errorTexts.size());
        for (ModalDriver::Shown &s : shown)
            modals.thenMessage(&s);
        QList<FileToOpen> files;
        for (const QString &file : c.files)
            files << fileFromArgument(file.startsWith(u"file:") ? file : path(file));
        openFiles(*Form1, files);
        settle(20);

        EXPECT_EQ(Form1->Memo1.text(), c.memo);
        EXPECT_EQ(Form1->Image1.hasPicture(), c.picture);
        for (qsizetype i = 0; i < c.errorTexts.size(); ++i) {
            EXPECT_EQ(shown[i].text, c.errorTexts[i]);
            EXPECT_EQ(shown[i].icon, QMessageBox::Critical);
        }
        EXPECT_TRUE(noSamples());
    }
}

namespace {

// What a file manager hands over: the files as a text/uri-list.
bool drop(QWidget *target, const QList<QUrl> &urls)
{
    // Both events hold just a pointer to this object, so it is declared first and outlives them.
    QMimeData data;
    data.setUrls(urls);
    const QPoint at = target->rect().center();
    QDragEnterEvent enter(at, Qt::CopyAction | Qt::MoveAction | Qt::LinkAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &enter);
    // A refused enter ends the drag, as it does on a desktop, where a widget that declined the
    // enter gets no drop. Callers see false for this and for a drop that is not accepted.
    if (!enter.isAccepted())
        return false;
    QDropEvent dropped(QPointF(at), Qt::CopyAction | Qt::MoveAction | Qt::LinkAction, &data, Qt::LeftButton,
                       Qt::NoModifier);
    QApplication::sendEvent(target, &dropped);
    QTest::qWait(20); // the files open once the drop is over
    return dropped.isAccepted();
}

} // namespace

TEST_F(OpenFilesTest, DroppedFilesOpenAsFromTheCommandLine)
{
    acceptDroppedFiles(*Form1);
    const QUrl text = QUrl::fromLocalFile(path(QStringLiteral("prvni.txt")));
    const QUrl bitmap = QUrl::fromLocalFile(picture);

    // Onto a text panel, which would otherwise insert the names as text.
    ASSERT_TRUE(drop(Form1->Memo2.widget(), {text, bitmap}));
    // The widget under the pointer does not choose the panel: the drop lands on Memo2, yet the
    // text goes to Memo1 and the bitmap to Image1, while Memo2 keeps its introduction.
    EXPECT_EQ(Form1->Memo1.text(), QStringLiteral("prvni"));
    EXPECT_TRUE(Form1->Image1.hasPicture());
    EXPECT_EQ(Form1->Memo2.text(), QStringLiteral("intro"));

    // Onto the bare form, with a remote address among the files: the local one opens.
    ASSERT_TRUE(drop(Form1->widget(), {QUrl(QStringLiteral("https://example.org/x.txt")),
                                       QUrl::fromLocalFile(path(QStringLiteral("druhy.TXT")))}));
    EXPECT_EQ(Form1->Memo1.text(), QStringLiteral("druhy"));

    // Nothing local: refused, and nothing changes.
    EXPECT_FALSE(drop(Form1->widget(), {QUrl(QStringLiteral("https://example.org/x.txt"))}));
    EXPECT_EQ(Form1->Memo1.text(), QStringLiteral("druhy"));

    // A file address for another computer is named in the error window, not opened as
    // //server/…; the local file beside it opens.
    ModalDriver::Shown refused;
    // Queued ahead of the drop, because the error window appears while the event loop runs inside
    // drop() or settle(), before this function could react to it.
    modals.thenMessage(&refused);
    ASSERT_TRUE(drop(Form1->widget(), {QUrl(QStringLiteral("file://server/share/x.txt")),
                                       QUrl::fromLocalFile(path(QStringLiteral("prvni.txt")))}));
    settle(20);
    EXPECT_EQ(refused.text, QStringLiteral("Cannot open file \"file://server/share/x.txt\". "
                                           "The address names a file on another computer."));
    EXPECT_EQ(Form1->Memo1.text(), QStringLiteral("prvni"));
    EXPECT_TRUE(noSamples());
}

// What a name or address on the command line or in a drop stands for.
TEST(FileArgumentTest, NamesAndAddresses)
{
    // Relative names are resolved against the working directory, so the expected value is built
    // from it: "a b.txt" becomes here + "/a b.txt", the space kept as it is.
    const QString here = QDir::currentPath();
    // Addresses are percent-decoded as UTF-8 after being split, so %C5%BE gives ž, and %23 gives a
    // # inside the name, whereas a bare # cuts the rest off. An empty host and localhost in either
    // case mean this computer.
    const struct {
        const char *name;
        QString argument;
        QString fileName; // empty: refused
    } cases[] = {
        {"relative name", QStringLiteral("a b.txt"), here + QStringLiteral("/a b.txt")},
        {"absolute name", QStringLiteral("/tmp/x.txt"), QStringLiteral("/tmp/x.txt")},
        {"file:///", QStringLiteral("file:///tmp/%C5%BElu%C5%A5ou%C4%8Dk%C3%BD.txt"), QStringLiteral("/tmp/žluťoučký.txt")},
        {"localhost", QStringLiteral("file://localhost/tmp/x.txt"), QStringLiteral("/tmp/x.txt")},
        {"LOCALHOST and FILE: in capitals", QStringLiteral("FILE://LOCALHOST/tmp/x.txt"), QStringLiteral("/tmp/x.txt")},
        {"file:/path without a host part", QStringLiteral("file:/tmp/x.txt"), QStringLiteral("/tmp/x.txt")},
        {"escaped # and ? are part of the name", QStringLiteral("file:///tmp/a%23b%3Fc.txt"), QStringLiteral("/tmp/a#b?c.txt")},
        {"a bare # starts the fragment", QStringLiteral("file:///tmp/a.txt#line=3"), QStringLiteral("/tmp/a.txt")},
        {"dot segments", QStringLiteral("file:///tmp/sub/../x.txt"), QStringLiteral("/tmp/x.txt")},
        {"another computer", QStringLiteral("file://server/share/x.txt"), {}},
        {"relative address", QStringLiteral("file:x.txt"), {}},
        {"bare file:", QStringLiteral("file:"), {}},
        {"file:// without a path", QStringLiteral("file://"), {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const FileToOpen file = fileFromArgument(c.argument);
        EXPECT_EQ(file.fileName, c.fileName);
        // A refused argument keeps its original spelling in address and carries a reason, the two
        // parts from which the error window's text is made.
        if (c.fileName.isEmpty()) {
            EXPECT_EQ(file.address, c.argument);
            EXPECT_FALSE(file.reason.isEmpty());
        }
    }
}

// The toolkit reads its own options from the same command line; ours leaves them to it.
TEST(FileArgumentTest, ToolkitOptionsAreLeftToTheToolkit)
{
    // An option's value goes with it: "-session 10d2e3f4" loses two arguments, "--style=fusion"
    // one. The program name in front stays, and from "--" onwards nothing is removed, so "-style"
    // there is a file name.
    const struct {
        const char *name;
        QStringList arguments;
        QStringList kept;
    } cases[] = {
        {"session manager restart", {u"dialogy"_s, u"-session"_s, u"10d2e3f4"_s, u"a.txt"_s}, {u"dialogy"_s, u"a.txt"_s}},
        {"two dashes and =", {u"dialogy"_s, u"--style=fusion"_s, u"--platform"_s, u"xcb"_s, u"a.txt"_s},
         {u"dialogy"_s, u"a.txt"_s}},
        {"flags", {u"dialogy"_s, u"-reverse"_s, u"-widgetcount"_s, u"-sync"_s}, {u"dialogy"_s}},
        {"X11 display and name", {u"dialogy"_s, u"-display"_s, u":1"_s, u"-name"_s, u"x"_s, u"-v"_s},
         {u"dialogy"_s, u"-v"_s}},
        {"ours and unknown ones stay", {u"dialogy"_s, u"--help"_s, u"--bogus"_s, u"-x"_s},
         {u"dialogy"_s, u"--help"_s, u"--bogus"_s, u"-x"_s}},
        {"after --, names", {u"dialogy"_s, u"--"_s, u"-style"_s, u"fusion"_s}, {u"dialogy"_s, u"--"_s, u"-style"_s, u"fusion"_s}},
        {"a lone dash is a name", {u"dialogy"_s, u"-"_s}, {u"dialogy"_s, u"-"_s}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(withoutToolkitOptions(c.arguments), c.kept);
    }
}

// createForm alone does not make the form take drops. Without acceptDroppedFiles the enter event
// is refused, drop() returns false and Memo1 keeps its starting text.
TEST_F(OpenFilesTest, AWindowWithoutAHandlerTakesNoFiles)
{
    EXPECT_FALSE(drop(Form1->widget(), {QUrl::fromLocalFile(path(QStringLiteral("prvni.txt")))}));
    EXPECT_EQ(Form1->Memo1.text(), QStringLiteral("Memo1"));
}
