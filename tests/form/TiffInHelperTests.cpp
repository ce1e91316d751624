// The TIFF fixtures decoded where the program decodes them: in the drawing helper, under
// its limits and system call filter, and handed back to the panel.
#include "FormFixture.h"

#include "gui/Exceptions.h"
#include "picture/PictureData.h"

#include <QDir>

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
        const QImage shown = Form1->Image1.picture()->data().image;
        EXPECT_EQ(shown.convertToFormat(QImage::Format_ARGB32_Premultiplied),
                  here->data().image.convertToFormat(QImage::Format_ARGB32_Premultiplied));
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
