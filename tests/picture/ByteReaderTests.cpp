/*
 * Checks a reader over a byte array at its edges: values are read in order or at an offset, in
 * either byte order, and a read that does not fit must fail without moving the position or writing
 * to its targets.
 */
#include "picture/ByteReader.h"

#include <gtest/gtest.h>

using picture::ByteOrder;
using picture::ByteReader;
using picture::Skip;

namespace {

// Each byte is its offset plus one, so a value shows where it was read: 0x0201 can only come from
// offset 0, low byte first.
const QByteArray Bytes("\x01\x02\x03\x04\x05\x06\x07", 7);

TEST(ByteReader, ReadsAllOrNothingAndHandsOutNothingFromAFailedRead)
{
    struct Case {
        const char *name;
        qint64 skipFirst;
        bool wantRead;
        quint16 wantA; // sentinel 0xBEEF when nothing was read
        quint32 wantB;
        qsizetype wantPosition;
    };
    const Case cases[] = {
        {"both fit", 0, true, 0x0201, 0x06050403, 6},
        {"the second does not fit: neither is written", 2, false, 0xBEEF, 0xDEADBEEF, 2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ByteReader r(Bytes);
        ASSERT_TRUE(r.skip(c.skipFirst));
        quint16 a = 0xBEEF;
        quint32 b = 0xDEADBEEF;
        EXPECT_EQ(r.read(a, b), c.wantRead);
        EXPECT_EQ(a, c.wantA);
        EXPECT_EQ(b, c.wantB);
        EXPECT_EQ(r.position(), c.wantPosition);
    }

    ByteReader r(Bytes);
    quint8 last = 0;
    EXPECT_FALSE(r.read(Skip{-1}, last)) << "a negative skip must not move backwards";
    EXPECT_FALSE(r.skip(8));
    EXPECT_EQ(r.position(), 0) << "a failed skip must leave the position";
    EXPECT_TRUE(r.read(Skip{6}, last));
    EXPECT_EQ(last, 7);
    EXPECT_FALSE(r.u8().has_value());
    EXPECT_FALSE(r.sliceAt(5, 3).has_value());
    EXPECT_FALSE(r.has(std::numeric_limits<qint64>::max(), 2)) << "count times size must not overflow";
}

TEST(ByteReader, ReadsEitherByteOrderAtAnOffset)
{
    const ByteReader little(Bytes);
    const ByteReader big(Bytes, ByteOrder::Big);
    EXPECT_EQ(little.at<quint32>(1), 0x05040302u);
    EXPECT_EQ(big.at<quint32>(1), 0x02030405u);
    // Four bytes from offset 4 would end at 8, one past the data.
    EXPECT_FALSE(big.at<quint32>(4).has_value());
    // Offset plus size would wrap round to 1 here and seem to fit.
    EXPECT_FALSE(big.at<quint16>(std::numeric_limits<quint64>::max()).has_value());
}

} // namespace
