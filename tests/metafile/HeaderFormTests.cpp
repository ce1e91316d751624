#include "MetafileBuilder.h"
#include "TempDir.h"

#include "picture/metafile/Metafile.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

using namespace metafiletest;
namespace mf = picture::metafile;
using picture::Refusal;

namespace {

// A red rectangle (20,30)-(60,70) in a 100 x 100 picture whose header record is
// headerSize bytes: the 88 of the base header, then 'extension' (zeros up to the size).
// The description, when given, is written at descriptionOffset.
QByteArray withHeader(quint32 headerSize, const QByteArray &extension, const QString &description = {},
                      quint32 descriptionOffset = 0)
{
    const QByteArray base = emf({emfBrush(1, QColor(255, 0, 0)), emfSelect(1), emfNullPen(),
                                 emfRecord(EMR_RECTANGLE, Bytes().rect(20, 30, 60, 70))});
    QByteArray header = base.left(88) + extension;
    header.resize(headerSize, '\0');
    if (!description.isEmpty()) {
        const QByteArray utf16(reinterpret_cast<const char *>(description.utf16()), description.size() * 2);
        header.replace(descriptionOffset, utf16.size(), utf16);
        qToLittleEndian<quint32>(quint32(description.size()), header.data() + 60);
        qToLittleEndian<quint32>(descriptionOffset, header.data() + 64);
    }
    qToLittleEndian<quint32>(headerSize, header.data() + 4);
    const QByteArray file = header + base.mid(88);
    QByteArray patched = file;
    qToLittleEndian<quint32>(quint32(file.size()), patched.data() + 48);
    return patched;
}

// Pixel-format fields: size and offset of the block, then the OpenGL flag.
QByteArray pixelFormatFields(quint32 size, quint32 offset)
{
    return Bytes().u32(size).u32(offset).u32(0).data();
}

// Micrometre fields saying the reference device's 1000 pixels span 'millimetres'.
QByteArray micrometres(qint32 millimetres)
{
    return Bytes().i32(millimetres * 1000).i32(millimetres * 1000).data();
}

QColor centreOf(const QByteArray &bytes, QPoint at)
{
    QImage image(100, 100, QImage::Format_RGB32);
    image.fill(Qt::white);
    const auto document = mf::parse(bytes);
    if (!document)
        return QColor();
    QPainter painter(&image);
    mf::play(**document, painter, image.rect());
    return image.pixelColor(at);
}

TEST(MetafileHeaderForms, EachFormIsReadByWhereItsOptionalFieldsEnd)
{
    // The built device is 1000 pixels over 100 mm, the frame 10 mm wide: the rectangle
    // lands at (20,30)-(60,70). Micrometres saying the device spans 200 mm halve the
    // device pixels in the frame's 10 mm: the rectangle is drawn twice as large, from
    // (40,60); (30,40) stays white then and (50,80) turns red. A form whose fields are
    // not there must not take what lies at 100..108 for micrometres.
    const QColor red(255, 0, 0), white(255, 255, 255);
    // What lies where fields would be when the description starts there: characters
    // read as a size would claim about 4 million micrometres, or refuse the file.
    const QString text = QStringLiteral("Office drawing\0Page 1\0\0");
    struct Case {
        const char *name;
        QByteArray bytes;
        QColor at30x40; // inside the rectangle as drawn at its own size only
        QColor at50x80; // inside it only when drawn twice as large
    };
    const Case cases[] = {
        {"base header, 88 bytes", withHeader(88, {}), red, white},
        {"pixel-format fields, 100 bytes", withHeader(100, pixelFormatFields(0, 0)), red, white},
        {"micrometre fields, 108 bytes", withHeader(108, pixelFormatFields(0, 0) + micrometres(200)), white, red},
        {"description at 88 in a 152-byte record", withHeader(152, {}, text, 88), red, white},
        {"description at 100 in a 152-byte record: pixel-format fields only",
         withHeader(152, pixelFormatFields(0, 0), text, 100), red, white},
        {"description at 108 after micrometre fields",
         withHeader(160, pixelFormatFields(0, 0) + micrometres(200), text, 108), white, red},
        {"pixel-format block at 100 where micrometres would be",
         withHeader(148, pixelFormatFields(40, 100) + Bytes().u16(40).u16(1).u32(0x25).data()), red, white},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(mf::parse(c.bytes).has_value()) << "refused, want drawn";
        EXPECT_EQ(centreOf(c.bytes, {30, 40}), c.at30x40);
        EXPECT_EQ(centreOf(c.bytes, {50, 80}), c.at50x80);
    }
}

TEST(MetafileHeaderForms, OptionalFieldsThatContradictTheHeaderAreRefused)
{
    struct Case {
        const char *name;
        QByteArray bytes;
        Refusal want;
    };
    const Case cases[] = {
        {"pixel-format block past the header record", withHeader(108, pixelFormatFields(40, 100)),
         Refusal::MalformedHeader},
        {"pixel-format block over its own fields", withHeader(140, pixelFormatFields(40, 88)),
         Refusal::MalformedHeader},
        {"description past the header record", withHeader(100, {}, QStringLiteral("a long description"), 88),
         Refusal::MalformedHeader},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const auto parsed = mf::parse(c.bytes);
        ASSERT_FALSE(parsed.has_value()) << "parsed, want refused";
        EXPECT_EQ(parsed.error(), c.want);
    }
}

// Files that diagram and office programs wrote: every one is read and drawn.
TEST(MetafileWild, EveryFileIsReadAndDrawn)
{
    REQUIRE_TESTDATA();
    const QDir folder(testDataPath(QStringLiteral("metafile/wild")));
    const QStringList names = folder.entryList({QStringLiteral("*.emf"), QStringLiteral("*.wmf")}, QDir::Files);
    if (names.isEmpty()) {
        if (qEnvironmentVariable("CI") == u"true")
            FAIL() << "no files in " << folder.path().toStdString();
        GTEST_SKIP() << "no files in " << folder.path().toStdString();
    }
    for (const QString &name : names) {
        SCOPED_TRACE(name.toStdString());
        QFile file(folder.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const auto document = mf::parse(file.readAll());
        ASSERT_TRUE(document.has_value()) << "refused with reason " << int(document.error()) << ", want drawn";
        QImage image(300, 300, QImage::Format_RGB32);
        image.fill(Qt::white);
        QPainter painter(&image);
        const mf::PlayCost cost = mf::play(**document, painter, image.rect());
        painter.end();
        EXPECT_FALSE(cost.stopped) << "the play ran out of budget";
    }
}

} // namespace
