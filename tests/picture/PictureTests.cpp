/*
 * Checks loading, saving and drawing of pictures through real files: bitmaps and icons built in
 * memory, plain text posing as pictures, and samples from the test data. A file becomes a picture
 * through loadPicture; from there it goes back to disk through savePicture, to be compared by
 * pixels or by bytes, or through canvasWith onto a canvas larger than the panel, so that painting
 * outside the panel shows too. Failures arrive as an Error, whose kind and, in several tests,
 * exact detail text are compared. A load is asserted before its picture is used, because the
 * result holds either a picture or an error.
 */
#include "BmpFixtures.h"
#include "TempDir.h"

#include "picture/Picture.h"
#include "picture/PictureData.h"

#include <QDir>
#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

using namespace picture;

namespace {

// Both sides are even, so the panel splits into exact halves of 148 and 238 pixels; the test of
// the stretched bitmap relies on that.
constexpr QSize PanelSize(296, 476);

// Gives an empty array when the file cannot be opened, so callers that index into the result must
// know that the file exists. Here they load the same file as a picture first.
QByteArray readTestData(const QString &relative)
{
    QFile file(testDataPath(relative));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

// Makes failure messages readable, for example: UnknownExtension "jpg".
std::string describe(const Error &error)
{
    // Indexed by the numeric value of error.kind, so the order must follow the enumerators of
    // ErrorKind, and a kind added there needs its name here, or the lookup runs past the end.
    static const char *const names[] = {"UnknownExtension", "CannotOpen",    "CannotCreate",
                                        "InvalidBitmap",    "InvalidIcon",   "InvalidMetafile",
                                        "InvalidImage"};
    return std::string(names[int(error.kind)]) + " \"" + error.detail.toStdString() + "\"";
}

TEST(PictureKinds, ChosenByTheExtensionOfTheFileNamePart)
{
    // A row with a kind expects success; one with nullopt expects UnknownExtension, with
    // unknownExtension as the exact detail. In rows that succeed the last field is not looked at.
    struct Case {
        const char *name;
        const char *fileName;
        std::optional<Kind> kind;
        const char *unknownExtension = "";
    };
    // The extension is what follows the last dot of the last path component: "photo.bmp.jpg" gives
    // "jpg", while the dot in "/home/a.b/c" belongs to a folder and gives nothing. Case is ignored
    // for matching but kept in the error, hence "JPG" for "Fotka.JPG".
    const Case cases[] = {
        {"bmp", "/tmp/obrazek.bmp", Kind::Bitmap},
        {"BMP in capitals", "C:/OBRAZEK.BMP", Kind::Bitmap},
        {"ico", "ikona.Ico", Kind::Icon},
        {"wmf", "a.wmf", Kind::Metafile},
        {"emf", "a.EMF", Kind::Metafile},
        {"tif", "a.tif", Kind::Tiff},
        {"tiff", "a.TiFF", Kind::Tiff},
        {"last dot counts", "photo.bmp.jpg", std::nullopt, "jpg"},
        {"jpg is unknown", "x.jpg", std::nullopt, "jpg"},
        {"extension kept as written", "Fotka.JPG", std::nullopt, "JPG"},
        {"no extension", "/home/user/obrazek", std::nullopt, ""},
        {"dotted folder, extensionless file", "/home/a.b/c", std::nullopt, ""},
        {"name ending in a dot", "obrazek.", std::nullopt, ""},
        {"hidden file", "/home/user/.bmp", Kind::Bitmap},
        {"empty name", "", std::nullopt, ""},
        {"bmp plus suffix appended by the save command", "c.bmp.bmp", Kind::Bitmap},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const auto kind = kindForFileName(QString::fromUtf8(c.fileName));
        if (c.kind) {
            // The streamed text is evaluated only when the assertion fails, so error() is not
            // called on a result that holds a value.
            ASSERT_TRUE(kind.has_value()) << describe(kind.error());
            EXPECT_EQ(*kind, *c.kind);
        } else {
            ASSERT_FALSE(kind.has_value());
            EXPECT_EQ(kind.error().kind, ErrorKind::UnknownExtension);
            EXPECT_EQ(kind.error().detail.toStdString(), c.unknownExtension);
        }
    }
}

class PictureFiles : public TempDirTest {};

// 2 x 2: red, green over blue, white.
QByteArray fourColourBitmap()
{
    BmpBuilder b;
    b.width = 2;
    b.height = 2;
    // Rows are stored bottom-up, pixels as blue, green, red. Two pixels take 6 bytes and the row
    // is padded to a multiple of 4, so each row ends in two zeros: 8 bytes a row, 16 in all.
    b.bits = bytes({255, 0, 0, 255, 255, 255, 0, 0, /* top */ 0, 0, 255, 0, 255, 0, 0, 0});
    return b.file();
}


TEST_F(PictureFiles, ReportsFileErrorsWithTheSystemText)
{
    // A folder has a valid bitmap name but cannot be read as a file, which gives an open error
    // other than a missing file.
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("folder.bmp")));
    struct Case {
        const char *name;
        QString fileName;
        ErrorKind kind;
        const char *detail;
    };
    // The missing .jpg shows the order of checks: were the file opened first, the row would report
    // CannotOpen instead of the extension.
    const Case cases[] = {
        {"missing file", path(QStringLiteral("missing.bmp")), ErrorKind::CannotOpen,
         "No such file or directory"},
        {"folder named like a bitmap", path(QStringLiteral("folder.bmp")), ErrorKind::CannotOpen,
         "Is a directory"},
        {"unknown extension checked before opening", path(QStringLiteral("missing.jpg")),
         ErrorKind::UnknownExtension, "jpg"},
        {"missing file without extension", path(QStringLiteral("missing")),
         ErrorKind::UnknownExtension, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const auto picture = loadPicture(c.fileName);
        ASSERT_FALSE(picture.has_value());
        EXPECT_EQ(picture.error().kind, c.kind) << describe(picture.error());
        EXPECT_EQ(picture.error().detail.toStdString(), c.detail);
    }
}

TEST_F(PictureFiles, ReportsContentThatIsNotAPictureOfItsKind)
{
    // The same text goes under every extension, so the kind of error can depend on nothing but the
    // name the file was given.
    const QByteArray garbage("This is not a picture of any kind, just some text.\n");
    struct Case {
        const char *fileName;
        ErrorKind kind;
        const char *message;
    };
    // The detail is a fixed message for each kind of picture here, not a system text, and the two
    // metafile extensions share one, as do the two TIFF ones.
    const Case cases[] = {
        {"text.bmp", ErrorKind::InvalidBitmap, "Bitmap image is not valid"},
        {"text.ico", ErrorKind::InvalidIcon, "Icon image is not valid"},
        {"text.wmf", ErrorKind::InvalidMetafile, "Metafile is not valid"},
        {"text.emf", ErrorKind::InvalidMetafile, "Metafile is not valid"},
        {"text.tif", ErrorKind::InvalidImage, "Invalid image"},
        {"text.tiff", ErrorKind::InvalidImage, "Invalid image"},
        {"empty.tif", ErrorKind::InvalidImage, "Invalid image"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.fileName);
        const QString fileName = QString::fromLatin1(c.fileName);
        // The row's name also selects the content: a name starting with "empty" gets a file of
        // zero bytes, the others get the text.
        writeFile(fileName, fileName.startsWith(u"empty") ? QByteArray() : garbage);
        const auto picture = loadPicture(path(fileName));
        ASSERT_FALSE(picture.has_value());
        EXPECT_EQ(picture.error().kind, c.kind) << describe(picture.error());
        EXPECT_EQ(picture.error().detail.toStdString(), c.message);
    }
}

TEST_F(PictureFiles, SaveReportsWhatCannotBeCreated)
{
    // A valid picture is needed first, so that the failures below can come only from the target
    // path.
    const auto picture = loadPicture(writeFile(QStringLiteral("a.bmp"), fourColourBitmap()));
    ASSERT_TRUE(picture.has_value()) << describe(picture.error());
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("folder.bmp")));

    struct Case {
        const char *name;
        QString fileName;
        const char *detail;
    };
    // Saving neither creates missing parent folders nor replaces a folder that has the target's
    // name. Both must come back as CannotCreate with the system's text.
    const Case cases[] = {
        {"missing folder", path(QStringLiteral("no/such/folder/b.bmp")), "No such file or directory"},
        {"a folder in the way", path(QStringLiteral("folder.bmp")), "Is a directory"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const auto saved = savePicture(*picture, c.fileName);
        ASSERT_FALSE(saved.has_value());
        EXPECT_EQ(saved.error().kind, ErrorKind::CannotCreate) << describe(saved.error());
        EXPECT_EQ(saved.error().detail.toStdString(), c.detail);
    }
}

TEST_F(PictureFiles, BitmapSavesAsBmpWhateverTheName)
{
    const auto picture = loadPicture(writeFile(QStringLiteral("four.BMP"), fourColourBitmap()));
    ASSERT_TRUE(picture.has_value()) << describe(picture.error());
    EXPECT_EQ(picture->kind(), Kind::Bitmap);
    EXPECT_EQ(picture->size(), QSize(2, 2));

    // The target exists already and is far longer than a 2 x 2 bitmap, and its content is no
    // bitmap, so the load below can succeed only on what the save wrote.
    writeFile(QStringLiteral("old.bmp.bmp"), QByteArray(5000, 'x')); // replaced whole
    ASSERT_TRUE(savePicture(*picture, path(QStringLiteral("old.bmp.bmp"))));
    const auto again = loadPicture(path(QStringLiteral("old.bmp.bmp")));
    ASSERT_TRUE(again.has_value()) << describe(again.error());
    // firstDifference gives an empty string for equal images; otherwise its text appears in the
    // failure message.
    EXPECT_EQ(firstDifference(again->data().image, picture->data().image), "");
    // Reading the file with a second, independent reader catches a mistake that the program's own
    // writer and reader share, which the round trip above would hide.
    const QImage qt(path(QStringLiteral("old.bmp.bmp")), "BMP");
    EXPECT_EQ(firstDifference(qt, picture->data().image), "") << "Qt's reader";
}

// Draws the picture into panel on a canvas filled with background, leaving a margin on all sides
// as long as the panel does not start at 0.
QImage canvasWith(const Picture &picture, const QRect &panel, QRgb background)
{
    // QRect::right() is the last column inside, so adding 11 leaves 10 columns beyond it. For a
    // panel at (10, 20) of 296 x 476, right() is 305 and the canvas is 316 wide; likewise bottom()
    // is 495 and the height 506.
    QImage canvas(panel.right() + 11, panel.bottom() + 11, QImage::Format_ARGB32);
    canvas.fill(background);
    QPainter painter(&canvas);
    picture.draw(painter, panel);
    // Painting must be finished before the image is handed out, since the painter still refers to
    // it until its destructor runs.
    painter.end();
    return canvas;
}

TEST_F(PictureFiles, BitmapIsStretchedOverTheWholePanel)
{
    const auto picture = loadPicture(writeFile(QStringLiteral("four.bmp"), fourColourBitmap()));
    ASSERT_TRUE(picture.has_value()) << describe(picture.error());
    const QRect panel(QPoint(10, 20), PanelSize);
    // Opaque and unlike any of the four colours, so an untouched pixel cannot pass for a painted
    // one.
    const QRgb background = 0xff123456;
    const QImage canvas = canvasWith(*picture, panel, background);

    // First column of the right half: 10 + 148 = 158. The left half is then columns 10 to 157 and
    // the right half 158 to 305; rows split the same way at 20 + 238 = 258.
    const int midX = panel.left() + PanelSize.width() / 2;
    const int midY = panel.top() + PanelSize.height() / 2;
    struct Quarter {
        const char *name;
        QRect area;
        QRgb colour;
    };
    // Both corner points given to QRect lie inside the rectangle, hence the - 1 on the sides that
    // end at the middle.
    const Quarter quarters[] = {
        {"top left", QRect(QPoint(panel.left(), panel.top()), QPoint(midX - 1, midY - 1)), 0xffff0000},
        {"top right", QRect(QPoint(midX, panel.top()), QPoint(panel.right(), midY - 1)), 0xff00ff00},
        {"bottom left", QRect(QPoint(panel.left(), midY), QPoint(midX - 1, panel.bottom())), 0xff0000ff},
        {"bottom right", QRect(QPoint(midX, midY), panel.bottomRight()), 0xffffffff},
    };
    for (const Quarter &q : quarters) {
        SCOPED_TRACE(q.name);
        // The corners of a quarter include the pixels right beside the middle lines. Smooth
        // scaling would mix neighbouring colours there, so exact equality demands that every
        // source pixel is enlarged as a hard-edged block.
        for (const QPoint p : {q.area.topLeft(), q.area.topRight(), q.area.bottomLeft(),
                               q.area.bottomRight(), q.area.center()})
            EXPECT_EQ(canvas.pixel(p), q.colour) << "at " << p.x() << ", " << p.y();
    }
    // One pixel beyond the edges, which still lies on the canvas thanks to its margin.
    for (const QPoint p : {panel.topLeft() - QPoint(1, 1), panel.bottomRight() + QPoint(1, 1),
                           QPoint(panel.right() + 1, panel.top()), QPoint(panel.left(), panel.bottom() + 1)})
        EXPECT_EQ(canvas.pixel(p), background) << "outside the panel at " << p.x() << ", " << p.y();
}

// The entry's pixel straight from its 32 bpp DIB: BGRA rows, bottom-up, after a 40-byte header.
QRgb dibPixel(const QByteArray &file, int entry, int x, int y, QSize size)
{
    // The directory header takes 6 bytes and an entry 16, with the data offset at byte 12 of the
    // entry. For entry 2 that is 6 + 32 + 12 = 50.
    const int at = 6 + 16 * entry + 12;
    // The offset is little-endian. The bytes go through quint8 because char may be signed, and the
    // top one is widened to quint32 before shifting, so that it does not run into the sign bit of
    // an int.
    const quint32 offset = quint8(file[at]) | quint8(file[at + 1]) << 8 | quint8(file[at + 2]) << 16
        | quint32(quint8(file[at + 3])) << 24;
    // Row y of the picture is row height - 1 - y of the data. In a 32 x 32 entry, pixel (0, 0)
    // therefore starts 31 * 32 * 4 = 3968 bytes after the header. Nothing is checked against the
    // file's length, so the entry must really be an uncompressed 32 bpp one of the given size.
    const auto *p = reinterpret_cast<const uchar *>(file.constData()) + offset + 40
        + ((size.height() - 1 - y) * size.width() + x) * 4;
    return qRgba(p[2], p[1], p[0], p[3]);
}

TEST_F(PictureFiles, IconSamplesShowTheir32PixelEntry)
{
    REQUIRE_TESTDATA();
    struct Case {
        const char *file;
        int entry; // the one that should be shown
        QSize size;
    };
    const Case cases[] = {
        {"icon/im_single32.ico", 0, {32, 32}},
        {"icon/im_multi_autoresize.ico", 2, {32, 32}},  // not the 256 px PNG nor the 48 px one
        {"icon/icotool_depths.ico", 3, {32, 32}},       // the 32 bpp one of four 32 px entries
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.file);
        const auto picture = loadPicture(testDataPath(QString::fromLatin1(c.file)));
        ASSERT_TRUE(picture.has_value()) << describe(picture.error());
        EXPECT_EQ(picture->kind(), Kind::Icon);
        EXPECT_EQ(picture->size(), c.size);
        const QByteArray file = readTestData(QString::fromLatin1(c.file));
        // Gives colours not multiplied by alpha, the form dibPixel returns, so that the two can be
        // compared directly.
        const QImage image = picture->data().image.convertToFormat(QImage::Format_ARGB32);
        // Must hold before the loops, which read pixels by the expected size.
        ASSERT_EQ(image.size(), c.size);
        int opaque = 0;
        for (int y = 0; y < c.size.height(); ++y) {
            for (int x = 0; x < c.size.width(); ++x) {
                const QRgb want = dibPixel(file, c.entry, x, y, c.size);
                const QRgb have = image.pixel(x, y);
                // Alpha is compared everywhere, colour only where the pixel is opaque: a format
                // that stores colours multiplied by alpha loses precision in the others.
                ASSERT_EQ(qAlpha(have), qAlpha(want)) << "alpha at " << x << ", " << y;
                if (qAlpha(want) == 255) {
                    ++opaque;
                    ASSERT_EQ(have, want) << "colour at " << x << ", " << y;
                }
            }
        }
        // Without an opaque pixel the colour comparison would have passed without comparing
        // anything.
        EXPECT_GT(opaque, 0) << "no opaque pixel compared";

        // An icon is written back as the bytes it was read from, with all its entries, even under
        // a .bmp name; it is not converted to a bitmap.
        ASSERT_TRUE(savePicture(*picture, path(QStringLiteral("saved.bmp"))));
        EXPECT_EQ(readFile(path(QStringLiteral("saved.bmp"))), file) << "saved bytes differ";
    }
}

TEST_F(PictureFiles, IconIsDrawnAtItsOwnSizeInTheTopLeftCorner)
{
    REQUIRE_TESTDATA();
    const auto picture = loadPicture(testDataPath(QStringLiteral("icon/im_single32.ico")));
    ASSERT_TRUE(picture.has_value()) << describe(picture.error());
    const QRect panel(QPoint(10, 20), PanelSize);
    const QRgb background = 0xff123456;
    const QImage canvas = canvasWith(*picture, panel, background);
    const QImage icon = picture->data().image.convertToFormat(QImage::Format_ARGB32);

    int compared = 0;
    for (int y = 0; y < 32; ++y) {
        for (int x = 0; x < 32; ++x) {
            // Partly transparent pixels are blended with the background, so only opaque ones must
            // arrive unchanged.
            if (qAlpha(icon.pixel(x, y)) == 255) {
                ++compared;
                ASSERT_EQ(canvas.pixel(panel.left() + x, panel.top() + y), icon.pixel(x, y))
                    << "icon pixel " << x << ", " << y;
            }
        }
    }
    EXPECT_GT(compared, 0);
    // The whole canvas is scanned, so the rest of the panel counts as well: drawing an icon must
    // neither clear nor scale into the space it does not cover.
    for (int y = 0; y < canvas.height(); ++y) {
        for (int x = 0; x < canvas.width(); ++x) {
            const bool underIcon = x >= panel.left() && x < panel.left() + 32 && y >= panel.top()
                && y < panel.top() + 32;
            if (!underIcon) {
                ASSERT_EQ(canvas.pixel(x, y), background) << "touched at " << x << ", " << y;
            }
        }
    }
}

// One 2 x 2, 32 bpp entry; each malformed row breaks one field of it.
struct IconBuilder {
    // The fields stand in the order in which the rows below name them, which designated
    // initialisers require; moving one can stop those rows from compiling.
    quint16 reserved = 0;
    quint16 type = 1;
    // Changes only the number written in the directory. file() still writes one entry, so a count
    // of 2 announces an entry that is not there.
    std::optional<quint16> count = std::nullopt;
    quint8 width = 2;
    quint8 height = 2;
    quint16 bitCount = 32;
    // Unset, this becomes the real length of the DIB: 40 header bytes, 16 of pixels and 8 of mask,
    // 64 in all.
    std::optional<quint32> size = std::nullopt;
    // Unset, this becomes 22, the first byte after the 6-byte header and the single 16-byte entry.
    std::optional<quint32> offset = std::nullopt;
    quint32 dibHeaderSize = 40;
    qint32 dibWidth = 2;
    // Twice the picture's height, because an icon's DIB counts the colour rows and the mask rows
    // together.
    qint32 dibHeight = 4;
    quint16 dibPlanes = 1;
    quint16 dibBitCount = 32;

    QByteArray file() const
    {
        // Built before the directory, because its length goes into the entry.
        QByteArray dib;
        BmpBuilder::putU32(dib, dibHeaderSize);
        BmpBuilder::putU32(dib, quint32(dibWidth));
        BmpBuilder::putU32(dib, quint32(dibHeight));
        BmpBuilder::putU16(dib, dibPlanes);
        BmpBuilder::putU16(dib, dibBitCount);
        // The rest of the 40-byte header, after the 16 bytes above. These bytes are written
        // whatever dibHeaderSize says, so that row changes the field and not the layout.
        dib.append(QByteArray(24, '\0'));
        // Bottom row first: red and green at the bottom, blue and white at the top.
        for (QRgb c : {0xffff0000u, 0xff00ff00u, 0xff0000ffu, 0xffffffffu}) {
            dib.append(char(qBlue(c)));
            dib.append(char(qGreen(c)));
            dib.append(char(qRed(c)));
            dib.append(char(qAlpha(c)));
        }
        dib.append(QByteArray(8, '\0')); // AND mask: two rows of 4 bytes

        QByteArray out;
        BmpBuilder::putU16(out, reserved);
        BmpBuilder::putU16(out, type);
        BmpBuilder::putU16(out, count.value_or(1));
        out.append(char(width));
        out.append(char(height));
        out.append('\0');
        out.append('\0');
        BmpBuilder::putU16(out, 1);
        BmpBuilder::putU16(out, bitCount);
        BmpBuilder::putU32(out, size.value_or(quint32(dib.size())));
        BmpBuilder::putU32(out, offset.value_or(22));
        return out + dib;
    }
};

TEST_F(PictureFiles, IconDirectoryIsChecked)
{
    // The unchanged file must load, which shows that a row below is refused for the field it
    // alters and not for something the builder always gets wrong.
    const auto good = loadPicture(writeFile(QStringLiteral("good.ico"), IconBuilder{}.file()));
    ASSERT_TRUE(good.has_value()) << describe(good.error());
    EXPECT_EQ(good->size(), QSize(2, 2));
    EXPECT_EQ(good->data().image.convertToFormat(QImage::Format_ARGB32).pixel(0, 1), 0xffff0000u)
        << "bottom-left pixel comes first in the DIB";

    struct Case {
        const char *name;
        QByteArray file;
    };
    // The numbers follow from the 86 bytes of a good file, 22 of directory and 64 of data. A size
    // of 65 ends at 87, one too far. 0xfffffff0 + 0x20 wraps to 16 in 32 bits and would look in
    // range. An offset of 6 points at the entry itself, though 6 + 64 still fits. Two entries need
    // 38 bytes of directory, of which the cut files have 30 and 22.
    const Case cases[] = {
        {"empty file", {}},
        {"cursor (type 2)", IconBuilder{.type = 2}.file()},
        {"reserved word 1", IconBuilder{.reserved = 1}.file()},
        {"no entries", IconBuilder{.count = 0}.file()},
        {"directory cut short", IconBuilder{.count = 2}.file().left(6 + 16 + 8)},
        {"second entry missing", IconBuilder{.count = 2}.file().left(6 + 16)},
        {"data one byte past the end", IconBuilder{.size = 65}.file()},
        {"offset + size overflows 32 bits", IconBuilder{.size = 0x20, .offset = 0xfffffff0}.file()},
        {"data inside the directory", IconBuilder{.offset = 6}.file()},
        {"DIB height not doubled", IconBuilder{.dibHeight = 2}.file()},
        {"DIB width differs", IconBuilder{.dibWidth = 3}.file()},
        {"DIB header size 12", IconBuilder{.dibHeaderSize = 12}.file()},
        {"DIB planes 0", IconBuilder{.dibPlanes = 0}.file()},
        {"DIB bit count differs from the entry", IconBuilder{.bitCount = 8}.file()},
        {"entry size too small for a DIB header", IconBuilder{.size = 12}.file()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const auto picture = loadPicture(writeFile(QStringLiteral("bad.ico"), c.file));
        ASSERT_FALSE(picture.has_value());
        EXPECT_EQ(picture.error().kind, ErrorKind::InvalidIcon) << describe(picture.error());
    }
}

TEST_F(PictureFiles, TiffKindDecodesByContentAndSavesTheBytesRead)
{
    REQUIRE_TESTDATA();
    // topLeft and sameAs are optional checks. The first tells which page or frame was taken, the
    // second names a file that must decode to exactly the same pixels.
    struct Case {
        const char *file;
        QSize size;
        std::optional<QRgb> topLeft = std::nullopt;
        const char *sameAs = nullptr;
    };
    const Case cases[] = {
        {"tif/multipage_3pages_im.tif", {120, 80}, 0xffff0000}, // pages 2 and 3 are smaller, green, blue
        {"tif/rose_lzw.tif", {70, 46}, std::nullopt, "tif/png_named.tif"},
        {"tif/png_named.tif", {70, 46}},
        {"tif/jpeg_named.tif", {70, 46}},
        {"tif/gif_named.tif", {40, 30}, 0xffff0000}, // first of three frames
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.file);
        const auto picture = loadPicture(testDataPath(QString::fromLatin1(c.file)));
        ASSERT_TRUE(picture.has_value()) << describe(picture.error());
        EXPECT_EQ(picture->kind(), Kind::Tiff);
        EXPECT_EQ(picture->size(), c.size);
        if (c.topLeft) {
            EXPECT_EQ(picture->data().image.pixel(0, 0), *c.topLeft);
        }
        if (c.sameAs) {
            const auto other = loadPicture(testDataPath(QString::fromLatin1(c.sameAs)));
            ASSERT_TRUE(other.has_value());
            EXPECT_EQ(firstDifference(picture->data().image, other->data().image), "")
                << "compared with " << c.sameAs;
        }
        // The target is named .bmp, yet the file must hold the original bytes, including pages or
        // frames that are not shown. Each round overwrites the result of the one before.
        ASSERT_TRUE(savePicture(*picture, path(QStringLiteral("saved.bmp"))));
        EXPECT_EQ(readFile(path(QStringLiteral("saved.bmp"))),
                  readTestData(QString::fromLatin1(c.file)))
            << "saved bytes differ";
    }
}

TEST_F(PictureFiles, MetafilesSaveTheBytesRead)
{
    REQUIRE_TESTDATA();
    for (const char *file : {"metafile/lo_drawing.emf", "metafile/lo_drawing_placeable.wmf"}) {
        SCOPED_TRACE(file);
        const auto picture = loadPicture(testDataPath(QString::fromLatin1(file)));
        ASSERT_TRUE(picture.has_value()) << describe(picture.error());
        EXPECT_EQ(picture->kind(), Kind::Metafile);
        EXPECT_FALSE(picture->size().isEmpty());

        const QRect panel(QPoint(10, 20), PanelSize);
        const QImage canvas = canvasWith(*picture, panel, 0xff123456);
        // Counts pixels that no longer have the background colour. How a metafile is rendered in
        // detail is not fixed here, only that something reaches the panel.
        int painted = 0;
        for (int y = panel.top(); y <= panel.bottom(); ++y) {
            for (int x = panel.left(); x <= panel.right(); ++x)
                painted += canvas.pixel(x, y) != 0xff123456u;
        }
        EXPECT_GT(painted, 0) << "nothing drawn into the panel";
        ASSERT_TRUE(savePicture(*picture, path(QStringLiteral("saved.bmp"))));
        EXPECT_EQ(readFile(path(QStringLiteral("saved.bmp"))), readTestData(QString::fromLatin1(file)));
    }
    // A WMF without the placeable header has no bounding box of its own to take a size from; it
    // must be refused as invalid.
    const auto nonPlaceable = loadPicture(testDataPath(QStringLiteral("metafile/uemf_records_nonplaceable.wmf")));
    ASSERT_FALSE(nonPlaceable.has_value());
    EXPECT_EQ(nonPlaceable.error().kind, ErrorKind::InvalidMetafile) << describe(nonPlaceable.error());
}

} // namespace
