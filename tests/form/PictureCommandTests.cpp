/*
 * Clicks the form's picture commands with scripted answers and checks the panel's pixels, the
 * windows shown and the bytes written. Button3 opens and Button4 saves; a command that goes
 * through shows its file dialog, then a message naming the file, and an error window follows if
 * the work fails. Answers are taken in the order they were queued, so each test queues them in
 * that order before the click. With CheckBox1 ticked, a command that did not fail ends by showing
 * a fragment in Memo2, which tests use to see how far it got.
 */
#include "FormFixture.h"
#include "metafile/CostlyMetafiles.h"

#include <QBuffer>
#include <QImageWriter>
#include <QPainter>

namespace {

// A 2 × 2 picture with four colours, one per quarter of whatever it is stretched to.
QImage fourColours()
{
    QImage image(2, 2, QImage::Format_RGB32);
    image.setPixelColor(0, 0, Qt::red);
    image.setPixelColor(1, 0, Qt::green);
    image.setPixelColor(0, 1, Qt::blue);
    image.setPixelColor(1, 1, Qt::yellow);
    return image;
}

} // namespace

class PictureCommandTest : public FormTest {
protected:
    QString bmp;

    void SetUp() override
    {
        FormTest::SetUp();
        putProgramFile(QStringLiteral("uvod.txt"), "\xEF\xBB\xBFintro");
        // Each fragment holds its own file name, so the text in Memo2 tells which one a command
        // showed: OPS1.txt belongs to Button3 and UPS1.txt to Button4.
        for (const char *name : {"OPS1.txt", "UPS1.txt"})
            putProgramFile(QString::fromLatin1(name), QByteArray("\xEF\xBB\xBF") + "fragment " + name);
        createForm();
        bmp = writeFile(QStringLiteral("four.bmp"), encoded(fourColours(), "bmp"));
    }

    // The file the program itself writes at home, offered as the preset when saving. Tests may put
    // their own file here first to see that it survives.
    QString sample() const { return homeFile(QStringLiteral("aaa.bmp")); }

    // Both answers are queued before the click because the windows open while the click is being
    // handled. With a null message the window is still answered, but its text is not kept.
    void openPicture(const QString &typed, ModalDriver::Shown *message = nullptr, QString *preset = nullptr)
    {
        modals.thenFileDialog(typed, preset);
        modals.thenMessage(message);
        click(Form1->Button3);
    }

    // The panel as it shows on the window.
    static QImage panelPixels() { return Form1->Image1.widget()->grab().toImage(); }
};

TEST_F(PictureCommandTest, OpensStretchedAndSavesUnderATargetNamedOnce)
{
    QString preset;
    ModalDriver::Shown message;
    openPicture(bmp, &message, &preset);
    EXPECT_TRUE(preset.isEmpty()) << "the open dialog is never preset";
    EXPECT_EQ(message.text, QStringLiteral("Otevírá se soubor: ") + bmp);
    ASSERT_TRUE(Form1->Image1.hasPicture());

    const QImage shown = panelPixels();
    // Asserted because the points below rest on it: the halves meet at x = 148 and y = 238, so
    // (70, 110) falls in the red quarter and (220, 360) in the yellow one.
    ASSERT_EQ(shown.size(), QSize(296, 476));
    // The last two points are opposite corners of the panel and show that the stretched picture
    // reaches its edges.
    const std::pair<QPoint, QColor> quarters[] = {
        {{70, 110}, Qt::red}, {{220, 110}, Qt::green}, {{70, 360}, Qt::blue}, {{220, 360}, Qt::yellow},
        {{0, 0}, Qt::red}, {{295, 475}, Qt::yellow},
    };
    for (const auto &[point, colour] : quarters)
        EXPECT_EQ(shown.pixelColor(point), QColor(colour)) << point.x() << "," << point.y();

    // The sample lies at home, a valid bitmap of the program's own.
    const auto sampleRead = picture::loadPicture(sample());
    ASSERT_TRUE(sampleRead.has_value());
    EXPECT_EQ(sampleRead->kind(), picture::Kind::Bitmap);

    // The second time, the dialog starts at the file chosen last.
    openPicture(bmp, nullptr, &preset);
    EXPECT_EQ(preset, bmp);

    // ".bmp" is added unless the name already ends in it, in either case. An earlier ".bmp" does
    // not count, so "pic.bmp.txt" becomes "pic.bmp.txt.bmp".
    const std::pair<QString, QString> targets[] = {
        {QStringLiteral("obrazek"), QStringLiteral("obrazek.bmp")},
        {QStringLiteral("kopie.BMP"), QStringLiteral("kopie.BMP")},
        {QStringLiteral("pic.bmp.txt"), QStringLiteral("pic.bmp.txt.bmp")},
    };
    for (const auto &[typed, written] : targets) {
        SCOPED_TRACE(typed.toStdString());
        QString savePreset;
        modals.thenFileDialog(path(typed), &savePreset);
        modals.thenMessage(&message);
        click(Form1->Button4);
        // Saving starts from the sample each time, even after an earlier round saved elsewhere,
        // unlike the open dialog, which remembers the last file.
        EXPECT_EQ(savePreset, sample());
        EXPECT_EQ(message.text, QStringLiteral("Ukládá se soubor: ") + path(written));
        ASSERT_TRUE(QFile::exists(path(written)));
        QImage reread;
        ASSERT_TRUE(reread.loadFromData(readFile(path(written)), "bmp"));
        // The reader may choose another pixel format, so the image is converted before the
        // comparison, which then covers the size and all four pixels.
        EXPECT_EQ(reread.convertToFormat(QImage::Format_RGB32), fourColours());
    }
}

TEST_F(PictureCommandTest, FailedLoadsKeepThePicture)
{
    openPicture(bmp);
    ASSERT_TRUE(Form1->Image1.hasPicture());
    const QImage before = panelPixels();
    // Ticked, and Memo2 given a known text, so that a fragment shown after a failed load would
    // replace "before" and be noticed.
    Form1->CheckBox1.setChecked(true);
    Form1->Memo2.setText(QStringLiteral("before"));

    const QString png = writeFile(QStringLiteral("photo.png"), encoded(fourColours(), "png"));
    const QString bare = writeFile(QStringLiteral("bare"), "x");
    // A bitmap starts with a 14-byte file header and a 40-byte information header. Cutting at 40
    // bytes ends the file inside the second one, before any pixel.
    const QString broken = writeFile(QStringLiteral("broken.bmp"), encoded(fourColours(), "bmp").left(40));
    const QString missing = path(QStringLiteral("missing.ico"));
    // Well formed, but far more drawing work at the panel's size than could be done in time.
    const QString costly = writeFile(QStringLiteral("widened.emf"), metafiletest::costly::widenedAgain(70));
    const std::pair<QString, QString> failures[] = {
        // Ends in ")", so no full stop is added.
        {png, QStringLiteral("Unknown picture file extension (.png)")},
        {bare, QStringLiteral("Unknown picture file extension (.)")},
        {broken, QStringLiteral("Bitmap image is not valid.")},
        {missing, QStringLiteral("Cannot open file \"%1\". No such file or directory.").arg(missing)},
        {costly, QStringLiteral("Picture is too complex to draw.")},
    };
    for (const auto &[file, shown] : failures) {
        SCOPED_TRACE(file.toStdString());
        ModalDriver::Shown error;
        modals.thenFileDialog(file);
        // The first answer is for the message naming the file, which comes even when the load then
        // fails; the second catches the error window.
        modals.thenMessage();
        modals.thenMessage(&error);
        click(Form1->Button3);
        EXPECT_EQ(error.text, shown);
        EXPECT_EQ(error.icon, QMessageBox::Critical);
        EXPECT_EQ(panelPixels(), before);
        EXPECT_EQ(Form1->Memo2.text(), QStringLiteral("before")) << "the fragment step ran after a failure";
    }
}

TEST_F(PictureCommandTest, SavingAnEmptyPanelSaysSoAndWritesNothing)
{
    Form1->CheckBox1.setChecked(true);
    ModalDriver::Shown error;
    // The dialog comes before the check for a picture, but the error is the first message: nothing
    // announces a save that cannot take place.
    modals.thenFileDialog(path(QStringLiteral("empty")));
    modals.thenMessage(&error);
    click(Form1->Button4);
    EXPECT_EQ(error.text, QStringLiteral("Panel neobsahuje žádný obrázek, není co uložit."));
    EXPECT_EQ(error.icon, QMessageBox::Critical);
    EXPECT_FALSE(QFile::exists(path(QStringLiteral("empty.bmp"))));
    EXPECT_EQ(Form1->Memo2.text(), QStringLiteral("intro"));
}

TEST_F(PictureCommandTest, CancellingShowsTheFragmentAndSparesAUsersSample)
{
    const QByteArray mine = "not a picture of ours";
    QFile file(sample());
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(mine);
    // Closed before the click so that the bytes are on disk when the command looks at the sample.
    file.close();

    Form1->CheckBox1.setChecked(true);
    for (auto [button, fragment] : {std::pair{&Form1->Button3, "fragment OPS1.txt"},
                                    std::pair{&Form1->Button4, "fragment UPS1.txt"}}) {
        ModalDriver::Shown message;
        modals.thenCancelFileDialog();
        modals.thenMessage(&message);
        click(*button);
        EXPECT_EQ(message.text, QStringLiteral("Operace ukončena"));
        EXPECT_EQ(Form1->Memo2.text(), QString::fromLatin1(fragment));
    }
    EXPECT_EQ(readFile(sample()), mine);
}

TEST_F(PictureCommandTest, AnIconShowsAtItsOwnSizeAndSavesAsAnIcon)
{
    QImage icon(16, 16, QImage::Format_ARGB32);
    icon.fill(QColor(0, 0, 255));
    const QByteArray ico = encoded(icon, "ico");
    const QString file = writeFile(QStringLiteral("small.ico"), ico);
    openPicture(file);
    ASSERT_TRUE(Form1->Image1.hasPicture());

    const QImage shown = panelPixels();
    // Pixels (0, 0) and (15, 15) are the icon's outer corners and (16, 16) is the first one beyond
    // it, so this pins both its place at the top left and its unstretched size.
    EXPECT_EQ(shown.pixelColor(0, 0), QColor(0, 0, 255));
    EXPECT_EQ(shown.pixelColor(15, 15), QColor(0, 0, 255));
    EXPECT_NE(shown.pixelColor(16, 16), QColor(0, 0, 255));
    EXPECT_NE(shown.pixelColor(200, 300), QColor(0, 0, 255));

    modals.thenFileDialog(path(QStringLiteral("ikona")));
    modals.thenMessage();
    click(Form1->Button4);
    // The added extension does not change the format: ikona.bmp holds the icon's bytes exactly as
    // they were loaded.
    EXPECT_EQ(readFile(path(QStringLiteral("ikona.bmp"))), ico);
}
