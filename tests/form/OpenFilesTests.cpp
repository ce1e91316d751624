#include "FormFixture.h"

#include "app/OpenFiles.h"

#include <QDropEvent>
#include <QImage>
#include <QMimeData>
#include <QUrl>

class OpenFilesTest : public FormTest {
protected:
    QString picture;

    void SetUp() override
    {
        FormTest::SetUp();
        putProgramFile(QStringLiteral("uvod.txt"), "\xEF\xBB\xBFintro");
        createForm();
        QImage red(2, 2, QImage::Format_RGB32);
        red.fill(Qt::red);
        picture = path(QStringLiteral("cervena.BMP"));
        ASSERT_TRUE(red.save(picture, "BMP"));
        writeFile(QStringLiteral("prvni.txt"), "prvni");
        writeFile(QStringLiteral("druhy.TXT"), "druhy");
        writeFile(QStringLiteral("poznamky"), "bez pripony");
        writeFile(QStringLiteral("zapis.log"), "zapis");
        writeFile(QStringLiteral("rozbity.ico"), "not an icon");
    }

    bool noSamples() const
    {
        return !QFile::exists(homeFile(QStringLiteral("aaa.txt"))) && !QFile::exists(homeFile(QStringLiteral("aaa.bmp")));
    }
};

TEST_F(OpenFilesTest, EachNameGoesToItsPanelAndFailuresShowTheErrorWindow)
{
    struct Case {
        const char *name;
        QStringList files;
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
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        delete Form1;
        Form1 = nullptr;
        createForm();
        std::vector<ModalDriver::Shown> shown(c.errorTexts.size());
        for (ModalDriver::Shown &s : shown)
            modals.thenMessage(&s);
        QStringList names;
        for (const QString &file : c.files)
            names << path(file);
        openFiles(*Form1, names);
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
    QMimeData data;
    data.setUrls(urls);
    const QPoint at = target->rect().center();
    QDragEnterEvent enter(at, Qt::CopyAction | Qt::MoveAction | Qt::LinkAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &enter);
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
    EXPECT_TRUE(noSamples());
}

TEST_F(OpenFilesTest, AWindowWithoutAHandlerTakesNoFiles)
{
    EXPECT_FALSE(drop(Form1->widget(), {QUrl::fromLocalFile(path(QStringLiteral("prvni.txt")))}));
    EXPECT_EQ(Form1->Memo1.text(), QStringLiteral("Memo1"));
}
