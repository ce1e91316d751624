// The TIFF fixtures decoded where the program decodes them: in the drawing helper, under
// its limits and system call filter, and drawn into the panel.
#include "FormFixture.h"

#include "gui/Exceptions.h"
#include "picture/PictureData.h"

#include <QDir>
#include <QPainter>

namespace {

class TiffInHelperTest : public FormTest {
protected:
    void SetUp() override
    {
        FormTest::SetUp();
        putProgramFile(QStringLiteral("uvod.txt"), "\xEF\xBB\xBFintro");
        createForm();
    }
};

TEST_F(TiffInHelperTest, EveryFixtureShowsThePixelsDecodedInProcess)
{
    const QDir fixtures(QStringLiteral(DIALOGY_TIFF_FIXTURES));
    const QStringList files = fixtures.entryList({QStringLiteral("*.tif")}, QDir::Files);
    ASSERT_GE(files.size(), 40);
    for (const QString &name : files) {
        SCOPED_TRACE(name.toStdString());
        const QString path = fixtures.filePath(name);
        const auto here = picture::loadPicture(path);
        ASSERT_TRUE(here.has_value());
        try {
            Form1->Image1.LoadFromFile(path);
        } catch (const gui::Exception &e) {
            ADD_FAILURE() << "refused in the helper: " << e.message().toStdString();
            continue;
        }
        // The window keeps no decoded picture: what it shows is the helper's drawing, which
        // must be the picture decoded here drawn as the panel draws it.
        const QImage shown = Form1->Image1.widget()->grab().toImage().convertToFormat(QImage::Format_RGB32);
        QImage drawn(shown.size(), QImage::Format_RGB32);
        drawn.fill(Form1->widget()->palette().color(Form1->widget()->backgroundRole()));
        QPainter painter(&drawn);
        ASSERT_TRUE(here->draw(painter, drawn.rect()).has_value());
        painter.end();
        EXPECT_EQ(shown, drawn);
    }
}

TEST_F(TiffInHelperTest, ABrokenOneIsRefusedWithTheKindsMessage)
{
    QFile source(QStringLiteral(DIALOGY_TIFF_FIXTURES "/rgb16_contig_deflate.tif"));
    ASSERT_TRUE(source.open(QIODevice::ReadOnly));
    QByteArray bytes = source.readAll();
    bytes.truncate(bytes.size() / 2); // the directory, at the end, is lost
    try {
        Form1->Image1.LoadFromFile(writeFile(QStringLiteral("cut.tif"), bytes));
        ADD_FAILURE() << "loaded, want refused";
    } catch (const gui::InvalidPicture &e) {
        EXPECT_EQ(e.message(), QStringLiteral("Invalid image"));
    }
}

} // namespace
