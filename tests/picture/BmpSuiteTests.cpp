/*
 * Runs the bitmap decoder over a folder of sample files split into good (g), questionable (q) and
 * bad (b) ones. Good files are compared with Qt's own reader. For the others a table states
 * whether the decoder must take the file, and names pixels or a second file to compare with. A
 * last test lists the q and b folders and looks each name up in that table, so table and folders
 * are held to each other: a row without its file fails in one test, a file without its row in the
 * other.
 */
#include "BmpFixtures.h"
#include "TempDir.h"

#include "picture/bmp/Bmp.h"

#include <QDir>
#include <QFile>
#include <QImage>

#include <gtest/gtest.h>

#include <vector>

namespace {

// Gives the file's bytes, or an empty array when it cannot be opened. The empty result carries no
// error, so a caller that expects a rejection has to test for it first; otherwise a missing file
// could pass for a refused one.
QByteArray readSuiteFile(const QString &relative)
{
    QFile file(testDataPath(QStringLiteral("bmpsuite/") + relative));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

// Qt's reader decodes every good file exactly, so it is the oracle for them.
TEST(BmpSuite, GoodFilesMatchQtPixelForPixel)
{
    REQUIRE_TESTDATA();
    const QDir folder(testDataPath(QStringLiteral("bmpsuite/g")));
    const QStringList names = folder.entryList({QStringLiteral("*.bmp")}, QDir::Files);
    // Without this check an empty or misplaced folder would make the loop run zero times and the
    // test pass.
    ASSERT_FALSE(names.isEmpty()) << "no files in " << folder.path().toStdString();
    for (const QString &name : names) {
        SCOPED_TRACE(name.toStdString());
        const auto ours = picture::bmp::decodeFile(readSuiteFile(QStringLiteral("g/") + name));
        // An ASSERT leaves the whole test, so the files after the first rejected one are not
        // compared in that run. It has to come before *ours is read below.
        ASSERT_TRUE(ours.has_value()) << "rejected";
        // The format is named so that Qt uses its BMP reader rather than choosing one itself.
        const QImage qt(folder.filePath(name), "BMP");
        ASSERT_FALSE(qt.isNull());
        // Both images are converted to ARGB32 before they are compared, so a different storage
        // format alone is no difference. A mismatch is recorded and the loop goes on to the next
        // file.
        EXPECT_EQ(firstDifference(*ours, qt), "");
    }
}

enum class Outcome { Decode, Reject };

// One expected pixel, counted from the top left as QImage does, although the rows of a bitmap file
// usually start at the bottom.
struct Pixel {
    int x;
    int y;
    // Narrow colour fields are expected shifted up, not stretched to 255. With 2-3-1 bits, full
    // fields give 3 << 6 = 0xc0, 7 << 5 = 0xe0 and 1 << 7 = 0x80, hence 0xffc0e080 in the table.
    QRgb argb; // an alpha of 0 compares only the alpha
};

// One row of the table. A Reject row needs just the first three values, as the test stops there.
// For a Decode row the listed pixels are checked first, then the comparison with sameAs; without
// sameAs the last two fields have no effect.
struct Decision {
    const char *file;
    Outcome outcome;
    const char *why;
    const char *sameAs = nullptr;  // a suite file with the same pixels
    std::vector<Pixel> pixels = {};
    // 0 stands for the whole picture, not for no rows.
    int sameBottomRows = 0;        // only this many rows from the bottom equal sameAs
    // Takes precedence over sameBottomRows when both are set.
    bool paintedOnly = false;      // only the pixels that are not transparent equal sameAs
};

constexpr QRgb Transparent = 0x00000000;

// Every questionable and bad file of the suite, decided one by one.
const Decision decisions[] = {
    {"q/pal1huffmsb.bmp", Outcome::Reject, "OS/2 Huffman 1D (fax) compression"},
    {"q/pal1p1.bmp", Outcome::Decode, "one-colour palette", nullptr, {{0, 0, 0xff4040ff}, {126, 63, 0xff4040ff}}},
    {"q/pal2.bmp", Outcome::Decode, "2 bpp, as Windows CE writes", nullptr, {{0, 0, 0xffaaaaaa}, {64, 32, 0xffffffff}}},
    {"q/pal2color.bmp", Outcome::Decode, "2 bpp with colours", nullptr, {{0, 0, 0xff0000ff}, {64, 32, 0xffffffff}}},
    {"q/pal4rlecut.bmp", Outcome::Decode, "RLE ends early; the rest stays transparent", "q/pal4rletrns.bmp", {{0, 0, Transparent}}, 0, true},
    {"q/pal4rletrns.bmp", Outcome::Decode, "RLE deltas leave transparent holes", nullptr, {{0, 0, 0xffff0000}, {64, 32, Transparent}}},
    {"q/pal8offs.bmp", Outcome::Decode, "gap between palette and pixels", "g/pal8.bmp"},
    {"q/pal8os2-hs.bmp", Outcome::Decode, "OS/2 hotspot in the reserved words, ignored", "g/pal8os2.bmp"},
    {"q/pal8os2-sz.bmp", Outcome::Decode, "wrong file size field, ignored", "g/pal8os2.bmp"},
    {"q/pal8os2sp.bmp", Outcome::Decode, "OS/2 palette shorter than 256, ending at the pixels", "g/pal8os2.bmp"},
    {"q/pal8os2v2-16.bmp", Outcome::Reject, "16-byte OS/2 2.x header: only the full 64-byte one is read"},
    {"q/pal8os2v2-40sz.bmp", Outcome::Decode, "wrong file size field, ignored", "g/pal8.bmp"},
    {"q/pal8os2v2-sz.bmp", Outcome::Decode, "64-byte OS/2 2.x header, wrong file size", "g/pal8.bmp"},
    {"q/pal8os2v2.bmp", Outcome::Decode, "64-byte OS/2 2.x header", "g/pal8.bmp"},
    {"q/pal8oversizepal.bmp", Outcome::Decode, "300 colours: those past 256 cannot be indexed", "g/pal8.bmp"},
    {"q/pal8rlecut.bmp", Outcome::Decode, "RLE ends early; the rest stays transparent", "q/pal8rletrns.bmp", {{0, 0, Transparent}}, 0, true},
    {"q/pal8rletrns.bmp", Outcome::Decode, "RLE deltas leave transparent holes", nullptr, {{0, 0, 0xffff0000}, {64, 32, Transparent}}},
    {"q/rgb16-231.bmp", Outcome::Decode, "2-3-1 bit fields, shifted to 8 bits", nullptr, {{0, 0, 0xffc00000}, {64, 32, 0xffc0e080}}},
    {"q/rgb16-3103.bmp", Outcome::Decode, "3-10-3 bit fields, top 8 bits of green", nullptr, {{0, 0, 0xffe00000}, {64, 32, 0xffe0ffe0}}},
    {"q/rgb16faketrns.bmp", Outcome::Decode, "unused 16th bit is not alpha", "g/rgb16.bmp"},
    {"q/rgb24jpeg.bmp", Outcome::Reject, "embedded JPEG is for printers"},
    {"q/rgb24largepal.bmp", Outcome::Decode, "unused 300-colour palette that fits", "g/rgb24.bmp"},
    {"q/rgb24lprof.bmp", Outcome::Decode, "linked colour profile, ignored", "g/rgb24.bmp"},
    {"q/rgb24png.bmp", Outcome::Reject, "embedded PNG is for printers"},
    {"q/rgb24prof.bmp", Outcome::Decode, "embedded colour profile, ignored", "g/rgb24.bmp"},
    {"q/rgb24prof2.bmp", Outcome::Decode, "embedded profile ignored: raw colours", nullptr, {{0, 0, 0xff00ff00}, {64, 32, 0xffffffff}}},
    {"q/rgb24rle24.bmp", Outcome::Reject, "OS/2 RLE24"},
    {"q/rgb32-111110.bmp", Outcome::Decode, "11-11-10 bit fields, top 8 bits", nullptr, {{0, 0, 0xffff0000}, {64, 32, 0xffffffff}}},
    {"q/rgb32-7187.bmp", Outcome::Decode, "7-18-7 bit fields", nullptr, {{0, 0, 0xfffe0000}, {64, 32, 0xfffefffe}}},
    {"q/rgb32-xbgr.bmp", Outcome::Decode, "masks in a 124-byte header", "g/rgb24.bmp"},
    {"q/rgb32fakealpha.bmp", Outcome::Decode, "fourth byte without an alpha mask is ignored", "g/rgb24.bmp"},
    {"q/rgb32h52.bmp", Outcome::Decode, "52-byte header with colour masks", "g/rgb24.bmp"},
    {"q/rgba16-1924.bmp", Outcome::Decode, "1-9-2-4 bit fields with alpha", nullptr, {{0, 0, 0xff800000}, {64, 32, Transparent}}},
    {"q/rgba16-4444.bmp", Outcome::Decode, "4-4-4-4 with alpha", nullptr, {{0, 0, 0xfff00000}, {64, 32, Transparent}}},
    {"q/rgba16-5551.bmp", Outcome::Decode, "5-5-5-1 with alpha", nullptr, {{0, 0, 0xfff80000}, {64, 32, Transparent}}},
    {"q/rgba32-1.bmp", Outcome::Decode, "alpha mask in a 124-byte header", nullptr, {{0, 0, 0xffff0000}, {64, 32, Transparent}}},
    {"q/rgba32-1010102.bmp", Outcome::Decode, "10-10-10-2 with alpha", nullptr, {{0, 0, 0xffff0000}, {64, 32, Transparent}}},
    {"q/rgba32-2.bmp", Outcome::Decode, "alpha in the second byte", "q/rgba32-1.bmp"},
    {"q/rgba32-61754.bmp", Outcome::Decode, "6-17-5-4 with alpha", nullptr, {{0, 0, 0xfffc0000}, {64, 32, Transparent}}},
    {"q/rgba32-81284.bmp", Outcome::Decode, "8-12-8-4 with alpha", nullptr, {{0, 0, 0xffff0000}, {64, 32, Transparent}}},
    {"q/rgba32abf.bmp", Outcome::Decode, "BI_ALPHABITFIELDS after a 40-byte header", "q/rgba32-1.bmp"},
    {"q/rgba32h56.bmp", Outcome::Decode, "56-byte header with an alpha mask", "q/rgba32-1.bmp"},
    {"q/rgba64.bmp", Outcome::Reject, "64 bpp fixed-point colour is not a Windows bitmap format"},

    {"b/badbitcount.bmp", Outcome::Reject, "bit count 30000"},
    {"b/badbitssize.bmp", Outcome::Decode, "image size field is unreliable and ignored", "g/pal1.bmp"},
    {"b/baddens1.bmp", Outcome::Decode, "resolution is only a hint", "g/pal1.bmp"},
    {"b/baddens2.bmp", Outcome::Decode, "resolution is only a hint", "g/pal1.bmp"},
    {"b/badfilesize.bmp", Outcome::Decode, "file size field is unreliable and ignored", "g/pal1.bmp"},
    {"b/badheadersize.bmp", Outcome::Reject, "header size 66"},
    {"b/badpalettesize.bmp", Outcome::Reject, "palette does not fit before the pixels"},
    {"b/badplanes.bmp", Outcome::Reject, "planes 30000"},
    {"b/badrle.bmp", Outcome::Decode, "runs past the row end clipped; a delta leaving the picture ends it", nullptr, {{0, 63, 0xff000000}}},
    {"b/badrle4.bmp", Outcome::Decode, "runs past the row end clipped; a delta leaving the picture ends it", nullptr, {{0, 63, 0xff000000}}},
    {"b/badrle4bis.bmp", Outcome::Decode, "delta past the right edge ends it", "q/pal4rletrns.bmp", {{0, 0, Transparent}}, 21},
    {"b/badrle4ter.bmp", Outcome::Decode, "delta past the right edge ends it", "q/pal4rletrns.bmp", {{0, 0, Transparent}}, 21},
    {"b/badrlebis.bmp", Outcome::Decode, "delta past the right edge ends it", "q/pal8rletrns.bmp", {{0, 0, Transparent}}, 21},
    {"b/badrleter.bmp", Outcome::Decode, "delta past the right edge ends it", "q/pal8rletrns.bmp", {{0, 0, Transparent}}, 21},
    {"b/badwidth.bmp", Outcome::Reject, "negative width"},
    {"b/pal8badindex.bmp", Outcome::Decode, "indices past the 101-colour table are black", nullptr, {{0, 0, 0xffff0000}, {64, 32, 0xff000000}}},
    {"b/reallybig.bmp", Outcome::Reject, "3000000 x 2000000 is over the pixel budget"},
    {"b/rgb16-880.bmp", Outcome::Reject, "blue mask zero"},
    {"b/rletopdown.bmp", Outcome::Reject, "RLE cannot be top-down"},
    {"b/shortfile.bmp", Outcome::Reject, "pixel rows missing"},
};

TEST(BmpSuite, QuestionableAndBadFilesAsDecided)
{
    REQUIRE_TESTDATA();
    for (const Decision &d : decisions) {
        SCOPED_TRACE(std::string(d.file) + " (" + d.why + ")");
        const QByteArray file = readSuiteFile(QString::fromLatin1(d.file));
        // Must come before decoding: a Reject row whose file is missing would otherwise be able to
        // pass without testing anything.
        ASSERT_FALSE(file.isEmpty()) << "missing test file";
        const auto image = picture::bmp::decodeFile(file);
        if (d.outcome == Outcome::Reject) {
            EXPECT_FALSE(image.has_value()) << "decoded, want rejected";
            continue;
        }
        ASSERT_TRUE(image.has_value()) << "rejected, want decoded";
        // Decoded files in this table share one size. The pixel positions, up to (126, 63), and
        // the width of 127 in the row comparison below depend on it.
        EXPECT_EQ(image->size(), QSize(127, 64));
        // One fixed format, so the values read here can be compared with the table and with the
        // converted reference.
        const QImage argb = image->convertToFormat(QImage::Format_ARGB32);
        for (const Pixel &p : d.pixels) {
            const QRgb have = argb.pixel(p.x, p.y);
            // The colour bits of a fully transparent pixel are not visible, so whatever the
            // decoder leaves in them is accepted.
            if (qAlpha(p.argb) == 0)
                EXPECT_EQ(qAlpha(have), 0) << "pixel (" << p.x << ", " << p.y << ") not transparent";
            else
                EXPECT_EQ(have, p.argb) << "pixel (" << p.x << ", " << p.y << ")";
        }
        if (!d.sameAs)
            continue;
        // The reference comes from the same decoder, so this proves agreement, not correctness.
        // That is established elsewhere: g files are held against Qt in the first test, and the q
        // files used here have rows with pixels of their own.
        const auto reference = picture::bmp::decodeFile(readSuiteFile(QString::fromLatin1(d.sameAs)));
        ASSERT_TRUE(reference.has_value()) << d.sameAs;
        // For files whose data ends early: the pixels that were reached must match the reference,
        // and those left transparent are skipped.
        if (d.paintedOnly) {
            const QImage want = reference->convertToFormat(QImage::Format_ARGB32);
            int painted = 0;
            for (int y = 0; y < argb.height(); ++y) {
                for (int x = 0; x < argb.width(); ++x) {
                    if (qAlpha(argb.pixel(x, y)) == 0)
                        continue;
                    ++painted;
                    // An ASSERT, so a shifted picture reports its first wrong pixel instead of
                    // thousands.
                    ASSERT_EQ(argb.pixel(x, y), want.pixel(x, y))
                        << "pixel (" << x << ", " << y << ") compared with " << d.sameAs;
                }
            }
            // Keeps a decoder that paints nothing from passing, since the loop would then skip
            // every pixel. For 127 x 64 the half is 4064, so at least 4065 pixels must be painted.
            EXPECT_GT(painted, argb.width() * argb.height() / 2) << "most of the picture is there";
        } else if (d.sameBottomRows == 0) {
            EXPECT_EQ(firstDifference(*image, *reference), "") << "compared with " << d.sameAs;
        } else {
            // A bitmap stored bottom-up loses its upper rows when decoding stops early, so the
            // intact part is at the bottom. With 21 rows of 64, top is 43 and rows 43 to 63 are
            // compared; the rows' pixel at (0, 0) checks that the upper part stayed transparent.
            const int top = image->height() - d.sameBottomRows;
            EXPECT_EQ(firstDifference(image->copy(0, top, 127, d.sameBottomRows),
                                      reference->copy(0, top, 127, d.sameBottomRows)),
                      "")
                << "bottom rows compared with " << d.sameAs;
        }
    }
}

// Every file in q/ and b/ has a row above, so a new suite file cannot go undecided.
TEST(BmpSuite, EveryQuestionableAndBadFileIsDecided)
{
    REQUIRE_TESTDATA();
    for (const char *sub : {"q", "b"}) {
        const QDir folder(testDataPath(QStringLiteral("bmpsuite/") + QLatin1StringView(sub)));
        for (const QString &name : folder.entryList({QStringLiteral("*.bmp")}, QDir::Files)) {
            // Built in the same form as the file field, folder letter, slash and name, because the
            // match below is on the exact text.
            const QString relative = QLatin1StringView(sub) + u'/' + name;
            const bool decided = std::any_of(std::begin(decisions), std::end(decisions),
                                             [&](const Decision &d) { return relative == QLatin1StringView(d.file); });
            // Does not stop at the first miss, so one run names all the undecided files.
            EXPECT_TRUE(decided) << relative.toStdString() << " has no decision";
        }
    }
}

} // namespace
