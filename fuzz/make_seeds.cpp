// Writes the seed corpora for the fuzzers: one folder per target under the folder
// given, with small files of each kind built here (the same builders the tests use)
// and, when the shared test pictures are present, copies of those.
//
//     make_seeds OUTPUT_FOLDER

#include "metafile/CostlyMetafiles.h"
#include "metafile/MetafileBuilder.h"
#include "picture/BmpFixtures.h"
#include "picture/bmp/Bmp.h"

#include <QBuffer>
#include <QDir>
#include <QDirIterator>
#include "picture/helper/Protocol.h"

#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QImageWriter>
#include <QPainter>

#include <cstdio>

namespace {

// Set in main before the first seed is made; put resolves its paths against it, so a call to put
// before that would write elsewhere.
QDir output;

// Replaces a file of the same name. A file that cannot be opened or takes fewer bytes than given
// ends the program with status 1, so a run that returns 0 met no such failure.
void put(const QString &target, const QString &name, const QByteArray &bytes)
{
    // The result is not looked at: a folder that could not be made shows up when the file is
    // opened.
    output.mkpath(target);
    QFile file(output.filePath(target + u'/' + name));
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size()) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(file.fileName()));
        std::exit(1);
    }
}

// Every file under the folder whose name ends in one of the suffixes, its name prefixed.
void copyFolder(const QString &target, const QDir &from, const QString &prefix, const QStringList &suffixes)
{
    // A folder that does not exist yields no files, so absent test pictures are passed over
    // without an error.
    QDirIterator it(from.path(), QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        if (!std::any_of(suffixes.begin(), suffixes.end(),
                         [&](const QString &s) { return path.endsWith(s, Qt::CaseInsensitive); }))
            continue;
        // The path below the folder becomes part of the name, slashes turned into underscores:
        // g/pal8.bmp with the prefix shared_ is stored as shared_g_pal8.bmp. This keeps the target
        // folder flat, and files of the same name from different subfolders apart. A file that
        // cannot be opened is skipped.
        QFile file(path);
        if (file.open(QIODevice::ReadOnly))
            put(target, prefix + from.relativeFilePath(path).replace(u'/', u'_'), file.readAll());
    }
}

// Every file under the shared folder whose name ends in one of the suffixes.
void copyShared(const QString &target, const QString &folder, const QStringList &suffixes)
{
    const QDir shared(QStringLiteral(DIALOGY_TESTDATA_DIR));
    copyFolder(target, QDir(shared.filePath(folder)), QStringLiteral("shared_"), suffixes);
}

// Encodes in memory through Qt's writer for the format, which also decides what compression means.
// Unlike put, a failure here is only reported: the bytes written so far are returned and the run
// goes on.
QByteArray written(const QImage &image, const char *format, int compression = 0)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    writer.setCompression(compression);
    if (!writer.write(image))
        std::fprintf(stderr, "cannot write a %s seed: %s\n", format, qPrintable(writer.errorString()));
    return bytes;
}

// Gives a picture with clear, opaque and half-transparent pixels, so that alpha is put to use. The
// format must be one QPainter can draw on, which Indexed8 is not; tiffSeeds therefore converts a
// finished sample.
QImage sample(int width, int height, QImage::Format format = QImage::Format_ARGB32)
{
    QImage image(width, height, format);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.fillRect(0, 0, width / 2, height, QColor(200, 30, 40));
    painter.setPen(QColor(10, 120, 250, 180));
    painter.drawEllipse(1, 1, width - 2, height - 2);
    return image;
}

void textSeeds()
{
    // Holds all three line breaks (CR LF, a lone CR, a lone LF), accented letters that take two
    // bytes in UTF-8, and a last character outside the 16-bit range, which UTF-16 writes as a
    // surrogate pair.
    const QString czech = QStringLiteral("P\u0159\u00edli\u0161 \u017elu\u0165ou\u010dk\u00fd k\u016f\u0148\r\n"
                                         "\u00fap\u011bl \u010f\u00e1belsk\u00e9 \u00f3dy\rkonec\n\U0001F600");
    // The first byte chooses the encoding: 0 windows-1250, 1 UTF-8, 2/3 UTF-16 LE/BE,
    // 4 the preamble decides.
    QByteArray cp1250("\x00P\xf8\xedli\x9a \x9elu\x9dou\xe8k\xfd k\xf9\xf2\r\n\xfap\xecl\rx\ny", 28);
    put("textfile", "cp1250", cp1250);
    put("textfile", "utf8", "\x01" + czech.toUtf8());
    // Byte sequences that UTF-8 does not allow, set between plain ASCII, give the fuzzer malformed
    // text to start from.
    put("textfile", "utf8_bad", QByteArray("\x01ok \xed\xa0\x80 \xf4\x90\x80\x80 \xc0\xaf\r\n"));
    QByteArray le("\x02"), be("\x03");
    // Goes by 16-bit units, not characters, so the last character comes as two units in the same
    // order in both files; just the bytes within a unit are swapped. P (0x0050) becomes 50 00 in
    // le and 00 50 in be.
    for (QChar c : czech) {
        le.append(char(c.unicode() & 0xff)).append(char(c.unicode() >> 8));
        be.append(char(c.unicode() >> 8)).append(char(c.unicode() & 0xff));
    }
    put("textfile", "utf16le", le);
    put("textfile", "utf16be", be);
    // From here the first byte is 4, so the text needs its own byte order mark. mid(1) drops the
    // encoding byte that le, be and cp1250 start with, and file_plain goes without a mark.
    put("textfile", "file_utf8", "\x04\xef\xbb\xbf" + czech.toUtf8());
    put("textfile", "file_utf16le", "\x04\xff\xfe" + le.mid(1));
    put("textfile", "file_utf16be", "\x04\xfe\xff" + be.mid(1));
    put("textfile", "file_plain", "\x04" + cp1250.mid(1));
}

// Any bytes make a run of edits; these make a few hundred, with long lines and many breaks.
void textBufferSeeds()
{
    // The i / 7 term stretches the pattern: i * 37 alone would repeat after 256 bytes, while the
    // sum does so after 448, where 448 * 37 + 64 is 65 * 256.
    QByteArray mixed;
    for (int i = 0; i < 4096; ++i)
        mixed.append(char((i * 37 + i / 7) & 0xff));
    put("textbuffer", "mixed", mixed);
    put("textbuffer", "breaks", QByteArray(2048, '\xc9'));
    put("textbuffer", "letters", QByteArray(2048, '\x32'));
}

// Most files begin as a copy of an earlier builder with some fields changed, so what is set on one
// builder carries over to its copies and the order of the steps matters.
void bitmapSeeds()
{
    auto paletted = [](int bits) {
        BmpBuilder b;
        b.width = 5;
        b.height = 3;
        b.bitCount = quint16(bits);
        // A full palette of 2^bits colours, so no index the pixels can hold falls outside it.
        for (int i = 0; i < (1 << bits); ++i)
            b.palette.push_back(qRgb(i * 37 % 256, i * 91 % 256, i * 13 % 256));
        // Rows are padded to a multiple of four bytes. Five pixels of 1 bit give (5 + 31) / 32 * 4
        // = 4 bytes, five of 8 bits (40 + 31) / 32 * 4 = 8. The loop below fills the padding too.
        const qint64 stride = (qint64(b.width) * bits + 31) / 32 * 4;
        for (int i = 0; i < stride * b.height; ++i)
            b.bits.append(char(i * 29));
        return b;
    };
    for (int bits : {1, 2, 4, 8})
        put("bmp", QStringLiteral("pal%1").arg(bits), paletted(bits).file());

    // The pixels keep the bytes made for 256 colours, so many indexes lie past the 16 colours
    // left, such as the second byte, 29.
    BmpBuilder core = paletted(8);
    core.headerSize = 12;
    core.palette.resize(16); // OS/2 1.x: a short palette ends where the pixels begin
    put("bmp", "core8", core.file());

    BmpBuilder rgb = paletted(8);
    // A 24-bit pixel holds its colour itself, so the 256 colours copied from the 8-bit builder are
    // dropped.
    rgb.palette.clear();
    rgb.bitCount = 24;
    // Five pixels of three bytes take 15, padded to 16 a row, for three rows.
    rgb.bits = QByteArray(16 * 3, '\x5a');
    put("bmp", "rgb24", rgb.file());
    // A negative height means that the rows are stored from the top down; the pixel bytes stay the
    // same.
    rgb.height = -3;
    put("bmp", "rgb24_topdown", rgb.file());

    BmpBuilder fields = rgb;
    // The copy was taken after rgb was turned top-down, so the height is set back.
    fields.height = 3;
    fields.bitCount = 16;
    fields.compression = 3;
    fields.masks = {0xf800, 0x07e0, 0x001f};
    // Ten bytes of pixels padded to 12 a row. Each pixel is 0x3c3c, which the masks above split
    // into red 7, green 33 and blue 28.
    fields.bits = QByteArray(12 * 3, '\x3c');
    put("bmp", "bitfields16", fields.file());
    fields.headerSize = 108;
    fields.bitCount = 32;
    fields.masks = {0x00ff0000, 0x0000ff00, 0x000000ff, 0xff000000};
    // Five pixels of four bytes fill 20 bytes, so no padding is needed. The fourth mask makes the
    // top byte alpha: 0x81, or 129 of 255.
    fields.bits = QByteArray(20 * 3, '\x81');
    put("bmp", "v4_alpha32", fields.file());

    // Compression 1 is run-length coding for 8 bits a pixel and 2 the one for 4 bits, so each
    // builder starts from the matching depth. The coded bytes replace the plain rows, and the row
    // size worked out in paletted no longer applies.
    BmpBuilder rle8 = paletted(8);
    rle8.compression = 1;
    rle8.bits = bytes({3, 1, 0, 3, 7, 8, 9, 0, 0, 0, 2, 1, 1, 2, 4, 0, 1});
    put("bmp", "rle8", rle8.file());
    BmpBuilder rle4 = paletted(4);
    rle4.compression = 2;
    rle4.bits = bytes({5, 0x12, 0, 0, 0, 4, 0x34, 0x56, 0, 2, 2, 0, 1, 0x7f, 0, 1});
    put("bmp", "rle4", rle4.file());

    put("bmp", "written", picture::bmp::encodeFile(sample(7, 5)));
    copyShared("bmp", "bmpsuite", {".bmp"});
}

// The first file is put together by hand. The DIB header gives a height of 32 for a 16-row icon
// because colour rows and mask rows are counted together.
void iconSeeds()
{
    // One 16 x 16 32-bit DIB entry with its AND mask, and one PNG entry.
    QByteArray dib = metafiletest::Bytes().u32(40).i32(16).i32(32).u16(1).u16(32).u32(0)
                         .u32(0).i32(0).i32(0).u32(0).u32(0).data();
    const QImage pixels = sample(16, 16);
    // A DIB of positive height stores its bottom row first, so the rows are copied from 15 down to
    // 0.
    for (int y = 15; y >= 0; --y)
        dib.append(reinterpret_cast<const char *>(pixels.constScanLine(y)), 16 * 4);
    // The mask has one bit a pixel: 16 bits are 2 bytes, padded to 4 a row, so 16 rows take 64
    // bytes.
    dib.append(QByteArray(16 * 4, '\0'));
    const QByteArray png = written(sample(32, 32), "png");

    metafiletest::Bytes directory;
    directory.u16(0).u16(1).u16(2);
    // The pictures start after the 6-byte head and two 16-byte entries, at 38. The DIB takes 40 +
    // 1024 + 64 = 1128 bytes, so the PNG starts at 1166.
    const quint32 first = 6 + 2 * 16;
    directory.u8(16).u8(16).u8(0).u8(0).u16(1).u16(32).u32(quint32(dib.size())).u32(first);
    directory.u8(32).u8(32).u8(0).u8(0).u16(1).u16(32).u32(quint32(png.size()))
        .u32(first + quint32(dib.size()));
    // The parts must be joined in this order, or the offsets in the directory would point to the
    // wrong picture.
    put("ico", "dib_and_png", directory.data() + dib + png);
    put("ico", "written", written(sample(24, 24), "ico"));
    copyShared("ico", "icon", {".ico"});
}

// EMF+ records of each kind of object and most drawing records, in a dual file.
QByteArray emfPlusSeed()
{
    using namespace metafiletest;
    const quint32 red = 0xFFFF0000, blue = 0xFF0000FF;
    Bytes path; // a triangle
    // The three points are followed by a type byte for each: start, line, and line with the flag
    // 0x80 that closes the figure. The fourth byte pads the data to a multiple of four.
    path.u32(GraphicsVersion).u32(3).u32(0).f32(10).f32(10).f32(90).f32(10).f32(10).f32(90).u8(0).u8(1).u8(0x81).u8(0);
    Bytes dashedPen; // 3 wide, dashed, round caps, a solid brush
    // Each bit set in 0x26 announces one optional value after the width: start cap, end cap and
    // dash style. The bits and the values must change together.
    dashedPen.u32(GraphicsVersion).u32(0).u32(0x26).u32(0).f32(3).i32(2).i32(2).i32(1).u32(GraphicsVersion).u32(0).u32(blue);
    Bytes gradient; // red to blue along (0,0)-(100,100)
    gradient.u32(GraphicsVersion).u32(4).u32(0).i32(0).f32(0).f32(0).f32(100).f32(100).u32(red).u32(blue).u32(0).u32(0);
    Bytes font;
    // The 4 before the letters is the length of the name in 16-bit units.
    font.u32(GraphicsVersion).f32(12).u32(2).i32(1).u32(0).u32(4).u16('S').u16('a').u16('n').u16('s');
    Bytes format;
    format.u32(GraphicsVersion).u32(0).u32(0).u32(1).u32(1);
    for (int i = 0; i < 13; ++i)
        format.u32(0);
    Bytes image; // 2 x 2, 32 bits with alpha
    // The 8 is the bytes in a row, two pixels of four bytes each, so four colours make up the
    // picture.
    image.u32(GraphicsVersion).u32(1).i32(2).i32(2).i32(8).u32(0x0026200A).u32(0).u32(red).u32(blue).u32(blue).u32(red);
    Bytes region; // the union of a rectangle and the path
    // The combining node comes first, then its two operands. The path is embedded with its length
    // in front, so the region does not depend on the path object stored separately.
    region.u32(GraphicsVersion).u32(3).u32(2).u32(0x10000000).f32(0).f32(0).f32(50).f32(50).u32(0x10000001)
        .u32(quint32(path.data().size())).raw(path.data());
    // The 0x4008 records store the objects built above; the low byte of their flags is the slot, 1
    // for the path up to 7 for the region. Later records refer to these slots, so an object must
    // be stored before its use: 0x4014 fills path 1 with brush 3, and 0x401C draws text with font
    // 4 and format 5.
    const QList<QByteArray> records = {
        plusHeader(true),
        plusRecord(0x401E, 0x0009),
        plusRecord(0x4008, 0x0301, path),
        plusRecord(0x4008, 0x0202, dashedPen),
        plusRecord(0x4008, 0x0103, gradient),
        plusRecord(0x4008, 0x0604, font),
        plusRecord(0x4008, 0x0705, format),
        plusRecord(0x4008, 0x0506, image),
        plusRecord(0x4008, 0x0407, region),
        plusRecord(0x4025, 0, Bytes().u32(1)),
        plusRecord(0x402F, 0, Bytes().f32(15)),
        plusRecord(0x4034, 0x0107),
        plusRecord(0x4014, 0x0001, Bytes().u32(3)),
        plusRecord(0x4015, 0x0001, Bytes().u32(2)),
        plusRecord(0x4010, 0x8000, Bytes().u32(red).f32(30).f32(120).f32(20).f32(20).f32(40).f32(40)),
        plusRecord(0x4018, 0x0002, Bytes().f32(0.5f).u32(0).u32(2).u32(3).f32(0).f32(0).f32(50).f32(80).f32(100).f32(0)),
        plusRecord(0x4026, 0, Bytes().u32(1)),
        plusRecord(0x401A, 0x0006, Bytes().u32(0).i32(2).f32(0).f32(0).f32(2).f32(2).f32(60).f32(60).f32(30).f32(30)),
        plusRecord(0x401C, 0x8004, Bytes().u32(red).u32(5).u32(2).f32(0).f32(0).f32(100).f32(20).u16('E').u16('+')),
        plusRecord(0x4004, 0),
    };
    // Record 0x4004, the last in the first comment, hands drawing over to the plain EMF records
    // after it, so the green rectangle also belongs to the EMF+ picture. The second comment holds
    // the EMF+ end record.
    return emf({plusComment(records), emfBrush(1, Qt::green), emfSelect(1), emfRectangle(70, 70, 90, 90),
                plusComment({plusRecord(0x4002, 0)})});
}

void metafileSeeds()
{
    using namespace metafiletest;
    const QColor red(255, 0, 0);
    const Dib picture = dib24({{red, Qt::blue}, {Qt::green, Qt::white}});
    // Objects are made under a number before they are selected by it. Saving and restoring confine
    // the transform to the second rectangle, so the bitmap is stretched without it.
    put("metafile", "emf_shapes",
        emf({emfBrush(1, red), emfSelect(1), emfPen(2, PS_GEOMETRIC | PS_DOT, 3, Qt::blue), emfSelect(2),
             emfRectangle(10, 10, 60, 40), emfSaveDc(),
             emfXform(EMR_SETWORLDTRANSFORM, 1, 0.2f, 0, 1, 5, 5), emfRectangle(20, 50, 80, 90), emfRestoreDc(-1),
             emfStretchDiBits(picture, QRect(50, 50, 40, 40), SRCCOPY, {2, 2})}));
    // A WMF object gets no number when made but takes the lowest free slot: the brush is 0 and the
    // pen 1, so their order must match the selections.
    put("metafile", "wmf_shapes",
        wmf({wmfBrush(red), wmfSelect(0), wmfPen(2, 1, Qt::black), wmfSelect(1),
             wmfRectangle(20, 30, 60, 70)}));
    // Small files that ask for much drawing: the cases the work budget is about, each
    // as large as the fuzzers' input limit (64 KiB) allows.
    put("metafile", "emfplus_objects", emfPlusSeed());
    // Nothing here checks the size limit; after raising an argument, look at the size of the file
    // it makes.
    put("metafile", "costly_dense_polygon", costly::densePolygon(16000));
    put("metafile", "costly_wide_zigzag", costly::wideZigzag(16000, 300));
    put("metafile", "costly_region_fills", costly::regionFills(7, 500));
    put("metafile", "costly_clip_region", costly::scatteredClip(4000));
    // The files first reported, at sizes the input limit allows: bitmaps claiming 8192 x
    // 8192 pixels, dots of a wide pen, clips of stars, big glyphs, opaque rectangles of
    // text, widening again and again, raster operations under a rotation.
    put("metafile", "costly_rle_blits", costly::rleStretchBlits(38));
    put("metafile", "costly_rle_blits_wmf", costly::wmfRleStretchBlits(44));
    put("metafile", "costly_rle_pattern_brushes", costly::rlePatternBrushes(40));
    put("metafile", "costly_dotted_zigzags", costly::dottedZigzags(500, 20, 70));
    put("metafile", "costly_star_clips", costly::starClips(8, 300));
    put("metafile", "costly_big_glyphs", costly::bigGlyphTexts(60, 100));
    put("metafile", "costly_opaque_texts", costly::opaqueEmptyTexts(700));
    put("metafile", "costly_widened_again", costly::widenedAgain(70));
    put("metafile", "costly_rotated_rop_blits", costly::rotatedRopBlits(60));
    put("metafile", "costly_plus_comb_clips", costly::plusCombClips(100, false));
    put("metafile", "costly_plus_comb_region", costly::plusCombClips(100, true));
    put("metafile", "costly_plus_driver_string", costly::plusDriverStrings(1, 5000, 20, false));
    copyShared("metafile", "metafile", {".emf", ".wmf"});
}

void tiffSeeds()
{
    const QImage image = sample(12, 9);
    put("tiff", "plain.tif", written(image, "tiff"));
    // For TIFF, compression 1 asks Qt's writer for LZW and 0 for none.
    put("tiff", "lzw.tif", written(image, "tiff", 1));
    put("tiff", "mono.tif", written(image.convertToFormat(QImage::Format_Mono), "tiff"));
    put("tiff", "indexed.tif", written(image.convertToFormat(QImage::Format_Indexed8), "tiff"));
    copyShared("tiff", "tif", {".tif", ".tiff"});
    // one of each depth, sample format, colour model, layout, compression and orientation
    copyFolder("tiff", QDir(QStringLiteral(DIALOGY_TIFF_FIXTURES)), QStringLiteral("made_"), {".tif"});
}

// Requests as the program sends them to its drawing helper, one of each kind, without
// the frame's head.
void helperSeeds()
{
    using picture::helper::Request;
    // encodeRequest returns a whole frame; the head is cut off because the helper fuzzer passes
    // its input straight to decodeRequest as a body.
    const auto body = [](picture::Kind kind, QByteArray bytes, QSize panel, double ratio) {
        Request r;
        r.kind = kind;
        r.bytes = std::move(bytes);
        r.panel = panel;
        r.ratio = ratio;
        r.background = qRgb(240, 240, 240);
        r.pen = qRgb(0, 0, 0);
        r.font = QStringLiteral("Tahoma,11,-1,5,400,0,0,0,0,0,0,0,0,0,0,1");
        return picture::helper::encodeRequest(r).sliced(picture::helper::FrameHeadSize);
    };
    // Panel times ratio must stay within 1920 x 1200 pixels, or the helper fuzzer returns before
    // serving the request. The largest here is 80 x 50 at ratio 2, or 160 x 100.
    put("helper", "bmp", body(picture::Kind::Bitmap, picture::bmp::encodeFile(sample(7, 5)), QSize(60, 40), 1));
    put("helper", "ico", body(picture::Kind::Icon, written(sample(24, 24), "ico"), QSize(60, 40), 1.5));
    put("helper", "emf",
        body(picture::Kind::Metafile,
             metafiletest::emf({metafiletest::emfRectangle(10, 10, 60, 40)}), QSize(80, 50), 2));
    put("helper", "tif", body(picture::Kind::Tiff, written(sample(12, 9), "tiff"), QSize(30, 30), 1));
    // No pixels at all: this passes the fuzzer's size check and reaches the code that answers.
    put("helper", "empty_panel", body(picture::Kind::Bitmap, picture::bmp::encodeFile(sample(3, 3)), QSize(0, 0), 1));
}

} // namespace

int main(int argc, char **argv)
{
    // Status 2 tells a wrong call from a failed write, which exits with 1.
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_seeds OUTPUT_FOLDER\n");
        return 2;
    }
    // Must be set before the application is constructed, as that is when Qt picks its platform;
    // offscreen needs no display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    output = QDir(QString::fromLocal8Bit(argv[1]));
    // These calls may come in any order, since no two of them write to the same target folder, but
    // all need output and the application set up above.
    textSeeds();
    textBufferSeeds();
    bitmapSeeds();
    iconSeeds();
    metafileSeeds();
    tiffSeeds();
    helperSeeds();
    return 0;
}
