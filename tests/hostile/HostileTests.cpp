/*
 * Feeds broken bitmap, icon, metafile and TIFF files to the picture loader and to an image panel,
 * and checks that each is refused with the right error at a small memory cost. Small builders make
 * one whole file per format, and the case table breaks them by changing a builder's fields or by
 * patching or cutting the finished bytes. Each case is loaded twice: directly, to check the
 * error's kind, text and reason, and then through a panel that already shows a picture and must
 * keep it. Two further tests support that one: the unbroken files must load, and the allocation
 * meter must notice a real decode.
 */
#include "AllocationMeter.h"
#include "HostileFiles.h"
#include "QtPrinters.h"
#include "TempDir.h"

#include "gui/Exceptions.h"
#include "gui/Form.h"
#include "gui/Image.h"
#include "picture/Picture.h"
#include "picture/PictureData.h"

#include <QImage>

#include <gtest/gtest.h>

#include <limits>
#include <memory>
#include <string>

using namespace hostile;
using picture::ErrorKind;
using picture::Refusal;

namespace {

// A refused file may cost the reading of it and a fixed amount besides (the reader's
// own tables and buffers); nothing in proportion to what its header claims.
constexpr std::size_t FixedAllowance = 1024 * 1024;
// The limit grows only with the bytes really in the file. The 126-byte file from tiff() gets
// 1048576 + 4 * 126 = 1049080 bytes, whatever picture size its fields are changed to claim.
std::size_t allowanceFor(qsizetype fileSize)
{
    return FixedAllowance + 4 * std::size_t(fileSize);
}

// The one text expected both as the loader's detail and as the message of the panel's exception. A
// new kind in the case table needs its line here, as the default gives a null string to compare
// with.
QString textOf(ErrorKind kind)
{
    switch (kind) {
    case ErrorKind::InvalidBitmap: return QStringLiteral("Bitmap image is not valid");
    case ErrorKind::InvalidIcon: return QStringLiteral("Icon image is not valid");
    case ErrorKind::InvalidMetafile: return QStringLiteral("Metafile is not valid");
    case ErrorKind::InvalidImage: return QStringLiteral("Invalid image");
    default: return {};
    }
}

// ---- The files the cases break ------------------------------------------------------

// 4 x 2, 8 bpp, three colours.
BmpBuilder bitmap()
{
    // At 8 bpp a row of 4 pixels is 4 bytes, already a multiple of four, so the 8 bytes of bits
    // are exactly two rows without padding. Cutting one byte off the file therefore leaves the
    // last row short. The indices stay within 0 to 2, the three palette entries.
    BmpBuilder b;
    b.width = 4;
    b.height = 2;
    b.bitCount = 8;
    b.palette = {qRgb(255, 0, 0), qRgb(0, 255, 0), qRgb(0, 0, 255)};
    b.bits = bytes({0, 1, 2, 0, 2, 1, 0, 1});
    return b;
}

// The change is made to a fresh copy of the builder before any bytes are written, so fields it
// leaves alone keep the values of the loadable bitmap.
BmpBuilder bitmap(const std::function<void(BmpBuilder &)> &change)
{
    BmpBuilder b = bitmap();
    change(b);
    return b;
}

// 8-bit run-length data for a picture of the given size; the codes alone decide.
BmpBuilder rle8(qint32 width, qint32 height, QByteArray codes)
{
    // Compression 1 is BI_RLE8, which needs the 8 bpp and the palette that bitmap() has set.
    // Capturing by reference is enough because bitmap() calls the lambda before it returns.
    return bitmap([&](BmpBuilder &b) {
        b.width = width;
        b.height = height;
        b.compression = 1;
        b.bits = codes;
    });
}

QByteArray icon()
{
    // One 16 x 16 entry at 32 bpp: 22 bytes of directory, a 40-byte header, and 16 rows of 64
    // colour and 4 mask bytes, 1150 bytes in all.
    return iconFile({IconEntry{}});
}

// Size and offset that the change leaves unset are worked out from the entry's data afterwards. A
// case that replaces only the data thus keeps a directory that agrees with it, and the fault lies
// in the image alone.
QByteArray iconWith(const std::function<void(IconEntry &)> &change)
{
    IconEntry e;
    change(e);
    return iconFile({e});
}

// A blue rectangle; the header's fields are at their documented offsets.
QByteArray emf()
{
    using namespace metafiletest;
    // Handle 1 is the first one free, since EMF keeps 0 for the metafile itself. WMF numbers its
    // objects from 0, so wmf() selects 0 for the same drawing.
    return metafiletest::emf({emfBrush(1, Qt::blue), emfSelect(1), emfRectangle(10, 10, 50, 50)});
}
// The handle count is a 16-bit field and must be patched as quint16, or the reserved field after
// it would be overwritten. The other three are 32 bits wide.
constexpr qsizetype EmfTotalBytes = 48, EmfRecordCount = 52, EmfHandleCount = 56, EmfDeviceWidth = 72;
// The header here is the basic 88 bytes. A record starts with its type, so its size is at
// EmfFirstRecord + 4.
constexpr qsizetype EmfFirstRecord = 88;

QByteArray wmf()
{
    using namespace metafiletest;
    return metafiletest::wmf({wmfBrush(Qt::blue), wmfSelect(0), wmfRectangle(10, 10, 50, 50)});
}
// The placeable header takes 22 bytes and the standard header 18, which puts the first record at
// 40. A WMF record begins with its size, counted in 16-bit words, so that field is patched without
// the + 4 used for EMF.
constexpr qsizetype WmfUnitsPerInch = 14, WmfChecksum = 20, WmfSizeWords = 22 + 6, WmfFirstRecord = 40;

// A placeable header's checksum made right again after a change to its first 20 bytes.
QByteArray withChecksum(QByteArray bytes)
{
    // The checksum is the XOR of the ten 16-bit words before it. Without this repair a changed
    // header would be refused for its checksum, with the same MalformedHeader reason, and the case
    // would not show that the changed field was looked at.
    quint16 sum = 0;
    for (int i = 0; i < 10; ++i)
        sum ^= qFromLittleEndian<quint16>(bytes.constData() + 2 * i);
    return patched<quint16>(bytes, WmfChecksum, sum);
}

// Being little-endian, this file can be changed with patched(): the offset of the first directory
// is at byte 4, and the directory itself, beginning with its field count, at byte 8.
QByteArray tiff()
{
    return TiffBuilder::grey().file();
}

// 65535 x 999999 in one uncompressed strip: libtiff would cut it into a million strips.
TiffBuilder millionRows()
{
    // The rows per strip equal the height, which makes it a single strip. Its true size, 65535 *
    // 999999 = 65534934465 bytes, does not fit a 32-bit count, so the count holds the largest
    // value it can.
    return TiffBuilder::grey().set(ImageWidth, 65535).set(ImageLength, 999999).set(RowsPerStrip, 999999)
        .set(StripByteCounts, 0xffffffff);
}

struct Case {
    // Becomes part of the GoogleTest name, so it must be unique in the table and use only letters,
    // digits and underscores.
    const char *name;
    const char *extension;
    QByteArray file;
    ErrorKind want;
    // Compared as strictly as a value: a case with none here fails if the loader does give a
    // reason.
    std::optional<Refusal> reason; // none where an image reader refused without saying why
};

// GoogleTest finds this through the argument's namespace when it prints a parameter. Without it a
// case would be shown as the raw bytes of the object.
void PrintTo(const Case &c, std::ostream *os)
{
    *os << c.name << " (" << c.file.size() << " bytes)";
}

// Runs while GoogleTest registers the tests, before any fixture exists, so the files are built in
// memory here and written to disk only by the test that uses them.
std::vector<Case> cases()
{
    const QByteArray bmp = bitmap().file();
    // Claims any size over the same 16 bytes of pixels. The palette is cleared because the depths
    // asked for, 24 and 32 bpp, need none.
    const auto huge = [](qint32 w, qint32 h, quint16 bpp) {
        return bitmap([=](BmpBuilder &b) {
            b.width = w;
            b.height = h;
            b.bitCount = bpp;
            b.palette.clear();
            b.bits = QByteArray(16, '\0');
        }).file();
    };
    const QByteArray ico = icon();
    const QByteArray emfFile = emf();
    const QByteArray wmfFile = wmf();
    // Cutting the 20-byte end record also makes the header's total size wrong. That case writes
    // emfSize - 20 there, so that the missing record is the only thing left to find.
    const quint32 emfSize = quint32(emfFile.size());

    // The bitmap sizes mark the budget's edges. 8192 x 8192 and 32768 x 2048 are both 67108864
    // pixels, still within it, so those cases expect the missing data to be the reason. 8193 x
    // 8193 is 67125249 pixels and over budget, while 32769 x 1 is over for its side alone. Moving
    // a limit means moving these numbers with it.
    return {
        // Bitmaps.
        {"bmp_empty", "bmp", {}, ErrorKind::InvalidBitmap, Refusal::TruncatedData},
        {"bmp_file_header_cut", "bmp", bmp.left(10), ErrorKind::InvalidBitmap, Refusal::TruncatedData},
        {"bmp_info_header_cut", "bmp", bmp.left(30), ErrorKind::InvalidBitmap, Refusal::TruncatedData},
        {"bmp_pixel_offset_past_end", "bmp", bitmap([](BmpBuilder &b) { b.offset = 0xfffffff0; }).file(), ErrorKind::InvalidBitmap, Refusal::TruncatedData},
        {"bmp_last_row_short", "bmp", bmp.chopped(1), ErrorKind::InvalidBitmap, Refusal::TruncatedData},
        {"bmp_negative_width", "bmp", bitmap([](BmpBuilder &b) { b.width = -4; }).file(), ErrorKind::InvalidBitmap, Refusal::MalformedHeader},
        {"bmp_height_int32_min", "bmp", bitmap([](BmpBuilder &b) { b.height = std::numeric_limits<qint32>::min(); }).file(), ErrorKind::InvalidBitmap, Refusal::MalformedHeader},
        {"bmp_4_GiB_of_pixels_claimed", "bmp", huge(32768, 32768, 32), ErrorKind::InvalidBitmap, Refusal::OverBudget},
        {"bmp_64_Mi_pixels_in_16_bytes", "bmp", huge(8192, 8192, 24), ErrorKind::InvalidBitmap, Refusal::TruncatedData},
        {"bmp_zero_planes", "bmp", bitmap([](BmpBuilder &b) { b.planes = 0; }).file(), ErrorKind::InvalidBitmap, Refusal::MalformedHeader},
        {"bmp_palette_of_2_30_colours", "bmp", bitmap([](BmpBuilder &b) { b.colorsUsed = 0x40000000; }).file(), ErrorKind::InvalidBitmap, Refusal::TruncatedData},
        {"bmp_palette_over_the_pixels", "bmp", bitmap([](BmpBuilder &b) { b.colorsUsed = 200; }).file(), ErrorKind::InvalidBitmap, Refusal::TruncatedData},
        {"bmp_header_size_4_GiB", "bmp", bitmap([](BmpBuilder &b) { b.headerSize = 0xffffffff; }).file(), ErrorKind::InvalidBitmap, Refusal::UnsupportedVariant},
        {"bmp_rle_run_past_the_data_in_a_huge_picture", "bmp", rle8(8192, 8192, bytes({0, 200, 1, 2, 3})).file(), ErrorKind::InvalidBitmap, Refusal::TruncatedData},
        {"bmp_rle_without_end_in_a_huge_picture", "bmp", rle8(32768, 2048, bytes({255, 1, 0, 0, 255, 2})).file(), ErrorKind::InvalidBitmap, Refusal::TruncatedData},
        {"bmp_rle_delta_cut_in_a_huge_picture", "bmp", rle8(8192, 8192, bytes({0, 2, 5})).file(), ErrorKind::InvalidBitmap, Refusal::TruncatedData},
        // Each cap alone, on data that is whole: only an end-of-bitmap code.
        {"bmp_rle8_32768_squared_of_only_end_of_bitmap", "bmp", rle8(32768, 32768, bytes({0, 1})).file(), ErrorKind::InvalidBitmap, Refusal::OverBudget},
        {"bmp_rle8_8193_squared_of_only_end_of_bitmap", "bmp", rle8(8193, 8193, bytes({0, 1})).file(), ErrorKind::InvalidBitmap, Refusal::OverBudget},
        {"bmp_rle8_32769_wide_of_only_end_of_bitmap", "bmp", rle8(32769, 1, bytes({0, 1})).file(), ErrorKind::InvalidBitmap, Refusal::OverBudget},
        {"bmp_rle8_32769_high_of_only_end_of_bitmap", "bmp", rle8(1, 32769, bytes({0, 1})).file(), ErrorKind::InvalidBitmap, Refusal::OverBudget},
        {"bmp_overlapping_bit_fields", "bmp", bitmap([](BmpBuilder &b) {
             // The masks 0xf800 and 0x0fe0 share bit 11 (0x0800), so one bit would belong to two
             // colours. Compression 3 is BI_BITFIELDS, which makes the masks count, and 16 bpp has
             // no use for the palette.
             b.bitCount = 16; b.compression = 3; b.palette.clear(); b.masks = {0xf800, 0x0fe0, 0x001f};
         }).file(), ErrorKind::InvalidBitmap, Refusal::MalformedHeader},

        // Icons.
        {"ico_empty", "ico", {}, ErrorKind::InvalidIcon, Refusal::TruncatedData},
        {"ico_directory_cut", "ico", ico.left(4), ErrorKind::InvalidIcon, Refusal::TruncatedData},
        {"ico_no_entries", "ico", iconFile({}), ErrorKind::InvalidIcon, Refusal::MalformedHeader},
        {"ico_cursor_type", "ico", iconFile({IconEntry{}}, 2), ErrorKind::InvalidIcon, Refusal::UnsupportedVariant},
        {"ico_65535_entries_claimed", "ico", iconFile({IconEntry{}}, 1, 0xffff), ErrorKind::InvalidIcon, Refusal::TruncatedData},
        {"ico_entry_offset_past_end", "ico", iconWith([](IconEntry &e) { e.offset = 0xfffffff0; }), ErrorKind::InvalidIcon, Refusal::TruncatedData},
        {"ico_entry_size_4_GiB", "ico", iconWith([](IconEntry &e) { e.size = 0xffffffff; }), ErrorKind::InvalidIcon, Refusal::TruncatedData},
        {"ico_entry_inside_the_directory", "ico", iconWith([](IconEntry &e) { e.offset = 6; }), ErrorKind::InvalidIcon, Refusal::MalformedHeader},
        {"ico_entry_zero_planes_in_dib", "ico", iconWith([](IconEntry &e) { e.data = patched<quint16>(e.data, 12, 0); }), ErrorKind::InvalidIcon, Refusal::MalformedHeader},
        {"ico_dib_height_not_doubled", "ico", iconWith([](IconEntry &e) { e.data = patched<qint32>(e.data, 8, 16); }), ErrorKind::InvalidIcon, Refusal::MalformedHeader},
        {"ico_dib_core_header", "ico", iconWith([](IconEntry &e) { e.data = patched<quint32>(e.data, 0, 12); }), ErrorKind::InvalidIcon, Refusal::MalformedHeader},
        {"ico_dib_bits_missing", "ico", iconWith([](IconEntry &e) { e.data = e.data.left(40); }), ErrorKind::InvalidIcon, std::nullopt},
        {"ico_256_px_entry_with_header_only", "ico", iconWith([](IconEntry &e) {
             // Zero in the directory stands for 256, matching the header in the data. The 40 bytes
             // kept promise 256 rows of 1024 colour and 32 mask bytes, 270336 bytes that are not
             // there.
             e.width = 0; e.height = 0; e.data = iconDib(256, 256).left(40);
         }), ErrorKind::InvalidIcon, std::nullopt},
        {"ico_png_entry_cut_after_signature", "ico", iconWith([](IconEntry &e) {
             // The length is given because the data contains zero bytes, at which a plain string
             // would end. The 24 bytes are the signature, the chunk length and type, and a width
             // and height of 32767 each; the rest of the 13-byte IHDR is cut off.
             e.data = QByteArray("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR\0\0\x7f\xff\0\0\x7f\xff", 24);
         }), ErrorKind::InvalidIcon, std::nullopt},

        // Metafiles.
        {"emf_header_cut", "emf", emfFile.left(40), ErrorKind::InvalidMetafile, Refusal::TruncatedData},
        {"emf_claims_4_GiB", "emf", patched<quint32>(emfFile, EmfTotalBytes, 0xffffffff), ErrorKind::InvalidMetafile, Refusal::TruncatedData},
        {"emf_4_Gi_records_claimed", "emf", patched<quint32>(emfFile, EmfRecordCount, 0xffffffff), ErrorKind::InvalidMetafile, Refusal::MalformedHeader},
        {"emf_no_handles", "emf", patched<quint16>(emfFile, EmfHandleCount, 0), ErrorKind::InvalidMetafile, Refusal::MalformedHeader},
        {"emf_negative_device", "emf", patched<qint32>(emfFile, EmfDeviceWidth, -1), ErrorKind::InvalidMetafile, Refusal::MalformedHeader},
        {"emf_record_of_size_0", "emf", patched<quint32>(emfFile, EmfFirstRecord + 4, 0), ErrorKind::InvalidMetafile, Refusal::MalformedHeader},
        {"emf_record_of_size_4_GiB", "emf", patched<quint32>(emfFile, EmfFirstRecord + 4, 0xfffffffc), ErrorKind::InvalidMetafile, Refusal::TruncatedData},
        {"emf_record_size_not_in_words", "emf", patched<quint32>(emfFile, EmfFirstRecord + 4, 22), ErrorKind::InvalidMetafile, Refusal::MalformedHeader},
        {"emf_without_end_record", "emf", patched<quint32>(emfFile.chopped(20), EmfTotalBytes, emfSize - 20), ErrorKind::InvalidMetafile, Refusal::TruncatedData},
        {"wmf_checksum_wrong", "wmf", patched<quint16>(wmfFile, WmfChecksum, 0x1234), ErrorKind::InvalidMetafile, Refusal::MalformedHeader},
        {"wmf_zero_units_per_inch", "wmf", withChecksum(patched<quint16>(wmfFile, WmfUnitsPerInch, 0)), ErrorKind::InvalidMetafile, Refusal::MalformedHeader},
        {"wmf_claims_4_GiB", "wmf", patched<quint32>(wmfFile, WmfSizeWords, 0x7fffffff), ErrorKind::InvalidMetafile, Refusal::TruncatedData},
        {"wmf_record_of_size_0", "wmf", patched<quint32>(wmfFile, WmfFirstRecord, 0), ErrorKind::InvalidMetafile, Refusal::MalformedHeader},
        {"wmf_record_of_size_8_GiB", "wmf", patched<quint32>(wmfFile, WmfFirstRecord, 0xffffffff), ErrorKind::InvalidMetafile, Refusal::TruncatedData},
        {"wmf_without_placeable_header", "wmf", wmfFile.mid(22), ErrorKind::InvalidMetafile, Refusal::UnsupportedVariant},
        {"wmf_without_end_record", "wmf", wmfFile.chopped(6), ErrorKind::InvalidMetafile, Refusal::TruncatedData},

        // Pictures decoded by content.
        {"tif_empty", "tif", {}, ErrorKind::InvalidImage, Refusal::TruncatedData},
        {"tif_header_cut", "tif", tiff().left(6), ErrorKind::InvalidImage, Refusal::TruncatedData},
        {"tif_not_a_picture", "tiff", QByteArray("Dobrý den, tohle není obrázek.\r\n"), ErrorKind::InvalidImage, Refusal::MalformedHeader},
        {"tif_first_directory_past_end", "tif", patched<quint32>(tiff(), 4, 0x7ffffff0), ErrorKind::InvalidImage, Refusal::TruncatedData},
        {"tif_directory_of_65535_fields", "tif", patched<quint16>(tiff(), 8, 0xffff), ErrorKind::InvalidImage, Refusal::TruncatedData},
        {"tif_cyclic_directory_chain", "tif", [] {
             TiffBuilder t = TiffBuilder::grey();
             // With its width kept, the directory would still describe a complete picture and
             // could be decoded without following the chain. file() works out the pixel offset
             // again for the eight fields left.
             t.drop(ImageWidth);
             t.nextDirectory = 8; // itself
             return t.file();
         }(), ErrorKind::InvalidImage, std::nullopt},
        {"tif_65535_squared_pixels_claimed", "tif", TiffBuilder::grey().set(ImageWidth, 65535).set(ImageLength, 65535)
             .set(RowsPerStrip, 65535).set(StripByteCounts, 0xfffe0001).file(), ErrorKind::InvalidImage, Refusal::OverBudget},
        {"tif_a_million_rows_claimed", "tif", millionRows().file(), ErrorKind::InvalidImage, Refusal::OverBudget},
        {"tif_a_million_rows_claimed_big_endian", "tif", [] {
             TiffBuilder t = millionRows();
             // The order is set on the builder because patched() writes little-endian values only
             // and cannot change a finished file of this kind.
             t.bigEndian = true;
             return t.file();
         }(), ErrorKind::InvalidImage, Refusal::OverBudget},
        {"tif_a_million_rows_claimed_in_a_BigTIFF", "tiff", millionRows().bigTiff(), ErrorKind::InvalidImage, Refusal::OverBudget},
        {"tif_strip_of_4_GiB_cut_short", "tif", [] {
             TiffBuilder t = TiffBuilder::grey().set(StripByteCounts, 0xffffffff);
             // Leaves one of the four pixel bytes. With all four present the 2 x 2 picture would
             // be whole in spite of the count.
             t.pixels.chop(3);
             return t.file();
         }(), ErrorKind::InvalidImage, std::nullopt},
        {"tif_strip_past_end", "tif", TiffBuilder::grey().set(StripOffsets, 0x7ffffff0).file(), ErrorKind::InvalidImage, std::nullopt},
        {"tif_zero_width", "tif", TiffBuilder::grey().set(ImageWidth, 0).file(), ErrorKind::InvalidImage, std::nullopt},
        {"tif_bits_per_sample_255", "tif", TiffBuilder::grey().set(BitsPerSample, 255).file(), ErrorKind::InvalidImage, std::nullopt},
    };
}

// ---- The tests ------------------------------------------------------------------------

// Every builder's unbroken file loads, so each case fails for the one thing it breaks.
TEST(HostileFileBases, LoadUnbroken)
{
    QTemporaryDir dir;
    // The big-endian and BigTIFF forms are here as well because cases use them; if they did not
    // load by themselves, a refusal there would prove nothing about the million rows.
    const std::pair<const char *, QByteArray> bases[] = {
        {"base.bmp", bitmap().file()}, {"base.ico", icon()}, {"base.emf", emf()},
        {"base.wmf", wmf()},           {"base.tif", tiff()},
        {"base_big_endian.tif", [] {
             TiffBuilder t = TiffBuilder::grey();
             t.bigEndian = true;
             return t.file();
         }()},
        {"base_bigtiff.tif", TiffBuilder::grey().bigTiff()},
    };
    for (const auto &[name, bytes] : bases) {
        SCOPED_TRACE(name);
        QFile file(dir.filePath(QString::fromLatin1(name)));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        // Closing writes out what QFile still buffers, which must happen before the loader opens
        // the file by name.
        file.close();
        const auto loaded = picture::loadPicture(file.fileName());
        // The streamed part is evaluated only when the expectation fails, so error() is not called
        // on a result that holds a picture.
        EXPECT_TRUE(loaded.has_value()) << loaded.error().detail.toStdString();
    }
}

// TempDirTest already brings the testing::Test base, so the parameter comes through
// WithParamInterface; TestWithParam would add a second one.
class HostileFile : public TempDirTest, public ::testing::WithParamInterface<Case> {
protected:
    static void SetUpTestSuite()
    {
        // The image plugins and the font database are loaded once per process; that
        // is not what a file costs.
        QTemporaryDir dir;
        // The results are ignored, since these loads only move one-time costs out of the first
        // measured case. They cannot be left to LoadUnbroken, which does not run when a filter
        // selects a single case.
        for (const auto &[name, bytes] : {std::pair{"warm.tif", tiff()}, std::pair{"warm.ico", icon()}}) {
            QFile file(dir.filePath(QString::fromLatin1(name)));
            if (file.open(QIODevice::WriteOnly))
                file.write(bytes);
            file.close();
            (void)picture::loadPicture(file.fileName());
        }
    }

    // The form must be declared before the panel, which is built on it and has to be destroyed
    // first. GoogleTest makes a new fixture for each case, so no case sees a panel left by
    // another.
    gui::Form form;
    gui::Image panel{form};
};

TEST_P(HostileFile, IsRefusedWithItsKindsErrorCheaplyAndThePanelKeepsItsPicture)
{
    const Case &c = GetParam();
    const QString text = textOf(c.want);
    const QString file = writeFile(QStringLiteral("hostile.") + QLatin1StringView(c.extension), c.file);

    const auto loaded = picture::loadPicture(file);
    // Has to stop the test: the lines below read error(), which is there only when the load was
    // refused.
    ASSERT_FALSE(loaded.has_value()) << "loaded, want refused";
    EXPECT_EQ(loaded.error().kind, c.want);
    EXPECT_EQ(loaded.error().detail, text);
    EXPECT_EQ(loaded.error().reason, c.reason);

    QImage shown(3, 2, QImage::Format_RGB32);
    shown.fill(Qt::magenta);
    panel.setPicture(picture::bitmapPicture(shown));
    // The address tells whether the panel still holds the same object, even if it were given an
    // equal copy. The comparison of pixels at the end covers the other possibility, the same
    // object with changed content.
    const picture::Picture::Data *before = &panel.picture()->data();

    std::size_t peak = 0;
    {
        // Started only now, so that the direct load and the panel's own picture are not counted,
        // and declared outside the try block so that the handler can still read it.
        AllocationMeter meter;
        try {
            panel.LoadFromFile(file);
            ADD_FAILURE() << "the panel loaded it";
        } catch (const gui::InvalidPicture &e) {
            // Read before the expectations, whose own strings would otherwise count. It is the
            // highest amount held, so memory already released while the exception travelled here
            // is included.
            peak = meter.peakBytes();
            EXPECT_EQ(e.message(), text);
            EXPECT_EQ(e.reason(), c.reason);
        } catch (const gui::Exception &e) {
            // Records the failure without ending the test, so the panel's picture is checked after
            // an unexpected error too.
            ADD_FAILURE() << "another failure: " << e.what();
        }
    }
    EXPECT_LE(peak, allowanceFor(c.file.size())) << "bytes held at most while refusing a file of "
                                                  << c.file.size() << " bytes";
    // Puts the figure in the test report, where growth can be seen before it reaches the
    // allowance.
    RecordProperty("peak_bytes", std::to_string(peak));

    // Guards the lines below, which follow the pointer picture() returns.
    ASSERT_TRUE(panel.hasPicture());
    EXPECT_EQ(&panel.picture()->data(), before) << "the panel's picture was replaced";
    EXPECT_EQ(panel.picture()->data().image, shown);
}

// Naming the tests by case instead of by index lets one be picked with a filter such as *bmp_empty
// and keeps its name when cases are added before it.
INSTANTIATE_TEST_SUITE_P(Files, HostileFile, ::testing::ValuesIn(cases()),
                         [](const ::testing::TestParamInfo<Case> &info) { return std::string(info.param.name); });

// The meter sees what decoding holds, so a small peak above means a small cost.
TEST(AllocationMeter, SeesTheMemoryOfADecodedPicture)
{
    // A row of 1000 pixels at 24 bpp is 3000 bytes, a multiple of four, so the bits need no
    // padding and come to 3000000 bytes. That is less than the 4000000 expected below, so a mere
    // copy of the file's pixels would not reach it.
    const BmpBuilder big = [] {
        BmpBuilder b;
        b.width = 1000;
        b.height = 1000;
        b.bitCount = 24;
        b.bits = QByteArray(3000 * 1000, '\x40');
        return b;
    }();
    const QByteArray file = big.file();
    const QByteArray copy = file; // the file's own bytes are not what is measured
    // Must come after both byte arrays exist, or building the file would count towards the peak.
    AllocationMeter meter;
    const auto loaded = picture::loadPictureFromBytes(picture::Kind::Bitmap, copy);
    ASSERT_TRUE(loaded.has_value());
    // A meter that counts nothing would report a peak of 0 and let every refusal above pass its
    // memory check. This is the place where that would show.
    ASSERT_TRUE(AllocationMeter::active());
    EXPECT_GE(meter.peakBytes(), std::size_t(1000 * 1000 * 4)) << "a 1000 x 1000 picture was decoded";
}

} // namespace
