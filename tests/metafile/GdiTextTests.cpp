#include "MetafileBuilder.h"

#include "picture/metafile/Metafile.h"

#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include <string>

using namespace metafiletest;
namespace mf = picture::metafile;

namespace {

// A line of text at an escapement, its reference point at the picture's (50,50), in a
// mapping whose logical y axis points down (MM_TEXT) or up (window extent negative).
QImage textAt(int escapement, bool yUp)
{
    Bytes font;
    font.u32(3).i32(-14).i32(0).i32(escapement).i32(escapement).i32(700).u8(0).u8(0).u8(0).u8(0).u8(0).u8(0).u8(0).u8(0);
    for (int i = 0; i < 32; ++i)
        font.u16(i < 11 ? u"DejaVu Sans"[i] : 0);
    const QByteArray text = QByteArray("M\0M\0M\0M\0M\0", 10);
    QList<QByteArray> records;
    if (yUp) {
        records << emfRecord(EMR_SETMAPMODE, Bytes().u32(MM_ANISOTROPIC))
                << emfRecord(EMR_SETWINDOWEXTEX, Bytes().i32(100).i32(-100))
                << emfRecord(EMR_SETWINDOWORGEX, Bytes().i32(0).i32(100))
                << emfRecord(EMR_SETVIEWPORTEXTEX, Bytes().i32(100).i32(100));
    }
    records << emfRecord(EMR_EXTCREATEFONTINDIRECTW, font) << emfSelect(3)
            << emfRecord(EMR_SETTEXTALIGN, Bytes().u32(TA_BASELINE))
            << emfRecord(EMR_EXTTEXTOUTW, Bytes().rect(0, 0, 0, 0).u32(1).f32(1).f32(1).i32(50).i32(50).u32(5).u32(76)
                                              .u32(0).rect(0, 0, 0, 0).u32(0).raw(text));
    QImage image(100, 100, QImage::Format_RGB32);
    image.fill(Qt::white);
    const auto document = mf::parse(emf(records));
    EXPECT_TRUE(document);
    if (document) {
        QPainter painter(&image);
        mf::play(**document, painter, image.rect());
    }
    return image;
}

// Ink in each quarter around the reference point: above, below, left, right of it.
struct Spread {
    int up = 0, down = 0, left = 0, right = 0;
};

Spread spread(const QImage &image)
{
    Spread s;
    for (int y = 0; y < 100; ++y) {
        for (int x = 0; x < 100; ++x) {
            if ((image.pixel(x, y) & 0xFFFFFF) == 0xFFFFFF)
                continue;
            s.up += y < 40;
            s.down += y > 60;
            s.left += x < 40;
            s.right += x > 60;
        }
    }
    return s;
}

// The escapement turns the baseline counter-clockwise as the logical axes run: where
// the logical y axis points up, 270 degrees reads up the page, as chart programs that
// write their axis titles that way expect (and as an office suite draws them).
TEST(MetafileText, EscapementTurnsAsTheLogicalAxesRun)
{
    struct Case {
        const char *name;
        int escapement;
        bool yUp;
        bool wantUp; // the text runs up from the reference point, else down
    };
    const Case cases[] = {
        {"900 with y down reads up", 900, false, true},
        {"2700 with y down reads down", 2700, false, false},
        {"2700 with y up reads up", 2700, true, true},
        {"900 with y up reads down", 900, true, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const Spread s = spread(textAt(c.escapement, c.yUp));
        if (c.wantUp) {
            EXPECT_GT(s.up, 20) << "no ink above the reference point";
            EXPECT_EQ(s.down, 0) << "ink below the reference point";
        } else {
            EXPECT_GT(s.down, 20) << "no ink below the reference point";
            EXPECT_EQ(s.up, 0) << "ink above the reference point";
        }
    }
}

// The Symbol font shows Greek letters and mathematical signs for its codes: an
// equation editor's chi is "c" in it, whichever way the text comes.
TEST(MetafileText, SymbolFontTextIsTheCharactersItShows)
{
    auto font = [](quint8 charset, const char16_t *face) {
        Bytes b;
        b.u32(1).i32(-20).i32(0).i32(0).i32(0).i32(400).u8(0).u8(0).u8(0).u8(charset).u8(0).u8(0).u8(0).u8(0);
        const qsizetype length = std::char_traits<char16_t>::length(face);
        for (qsizetype i = 0; i < 32; ++i)
            b.u16(i < length ? face[i] : 0);
        return emfRecord(EMR_EXTCREATEFONTINDIRECTW, b) + emfSelect(1);
    };
    auto text = [](quint32 type, const QByteArray &bytes, quint32 chars) {
        Bytes b;
        b.rect(0, 0, 0, 0).u32(1).f32(1).f32(1).i32(10).i32(50).u32(chars).u32(76).u32(0).rect(0, 0, 0, 0).u32(0);
        QByteArray padded = bytes;
        while (padded.size() % 4)
            padded.append('\0');
        return emfRecord(type, b.raw(padded));
    };
    const QString wide = QString::fromUtf16(u"\uF063=2\uF0B4\uF070");
    const QByteArray wideBytes(reinterpret_cast<const char *>(wide.utf16()), wide.size() * 2);
    struct Case {
        const char *name;
        QByteArray bytes;
        QString want;
    };
    const Case cases[] = {
        {"8-bit codes", emf({font(2, u"Symbol"), text(EMR_EXTTEXTOUTA, "c=2\xb4p", 5)}), QStringLiteral("χ=2×π")},
        {"wide codes in the private range", emf({font(2, u"Symbol"), text(EMR_EXTTEXTOUTW, wideBytes, 5)}),
         QStringLiteral("χ=2×π")},
        {"another font of the symbol set keeps its codes",
         emf({font(2, u"Wingdings"), text(EMR_EXTTEXTOUTA, "c=2", 3)}), QStringLiteral("c=2")},
        {"the Symbol face under another set keeps its codes",
         emf({font(0, u"Symbol"), text(EMR_EXTTEXTOUTA, "c=2", 3)}), QStringLiteral("c=2")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const auto document = mf::parse(c.bytes);
        ASSERT_TRUE(document);
        EXPECT_EQ(mf::texts(**document), QStringList{c.want});
    }
}

} // namespace
