/*
 * Checks the directory of an icon file and picks one image from it. The header is read first, then
 * each entry in file order, and the bytes an entry points at go to checkEntryData, which holds
 * their own header against what the entry says. The first entry that fails refuses the whole file,
 * so the choice is made only among entries that all passed. No pixels are decoded here.
 */
#include "picture/IconDirectory.h"

#include "picture/ByteReader.h"

#include <vector>

namespace picture {

namespace {

constexpr quint16 IconType = 1;
constexpr quint16 CursorType = 2;
constexpr qint64 DirectoryHeaderSize = 6;
constexpr qint64 EntrySize = 16;
constexpr QByteArrayView PngSignature("\x89PNG\r\n\x1a\n", 8);

// The bit count of an entry whose data agrees with it.
std::expected<int, Refusal> checkEntryData(QByteArrayView data, int width, int height, int planes,
                                  int bitCount)
{
    // PNG data is recognised by its signature alone; the entry's bit count stands, or 32 where the
    // entry gives 0.
    if (data.startsWith(PngSignature))
        return bitCount != 0 ? bitCount : 32;

    ByteReader dib(data);
    quint32 headerSize = 0;
    qint32 dibWidth = 0, dibHeight = 0;
    quint16 dibPlanes = 0, dibBitCount = 0;
    if (!dib.read(headerSize, dibWidth, dibHeight, dibPlanes, dibBitCount))
        return std::unexpected(Refusal::TruncatedData);
    // The height covers the colour bits and the AND mask below them.
    if (headerSize != 40 || dibWidth != width || qint64(dibHeight) != 2 * qint64(height) || dibPlanes != 1
        || planes > 1 || (bitCount != 0 && dibBitCount != bitCount))
        return std::unexpected(Refusal::MalformedHeader);
    // The data's own count, since the entry may have left its count at 0.
    return int(dibBitCount);
}

} // namespace

std::expected<IconEntry, Refusal> checkIconDirectory(QByteArrayView file)
{
    ByteReader cursor(file);
    quint16 reserved = 0, type = 0, count = 0;
    if (!cursor.read(reserved, type, count))
        return std::unexpected(Refusal::TruncatedData);
    if (reserved != 0 || count == 0)
        return std::unexpected(Refusal::MalformedHeader);
    // A cursor file gets a refusal of its own, apart from a broken header.
    if (type != IconType)
        return std::unexpected(type == CursorType ? Refusal::UnsupportedVariant : Refusal::MalformedHeader);
    // Three entries end at 6 + 16 * 3 = 54, the lowest offset their image data may then have.
    const qint64 directoryEnd = DirectoryHeaderSize + EntrySize * count;
    if (directoryEnd > file.size())
        return std::unexpected(Refusal::TruncatedData);

    std::vector<IconEntry> entries;
    for (int i = 0; i < count; ++i) {
        quint8 width = 0, height = 0;
        quint16 planes = 0, bitCount = 0;
        quint32 size = 0, offset = 0;
        // colour count and reserved byte: written inconsistently
        if (!cursor.read(width, height, Skip{2}, planes, bitCount, size, offset))
            return std::unexpected(Refusal::TruncatedData);
        if (offset < directoryEnd)
            return std::unexpected(Refusal::MalformedHeader);
        // Widened before adding: both are 32-bit, and a sum past 4 GB would wrap to a small number
        // and pass. The sliced() call below relies on this check.
        if (qint64(offset) + size > file.size())
            return std::unexpected(Refusal::TruncatedData);

        // One byte cannot hold 256, so the format writes it as 0.
        const QSize pixels(width == 0 ? 256 : width, height == 0 ? 256 : height);
        const auto depth = checkEntryData(file.sliced(offset, size), pixels.width(),
                                          pixels.height(), planes, bitCount);
        if (!depth)
            return std::unexpected(depth.error());
        entries.push_back({i, pixels, *depth});
    }

    // 32 x 32 comes before any other size, then the larger area, then the higher bit count: 32 x
    // 32 at 4 bits beats 48 x 48 at 32 bits.
    auto better = [](const IconEntry &a, const IconEntry &b) {
        const bool a32 = a.size == QSize(32, 32);
        const bool b32 = b.size == QSize(32, 32);
        if (a32 != b32)
            return a32;
        const qint64 areaA = qint64(a.size.width()) * a.size.height();
        const qint64 areaB = qint64(b.size.width()) * b.size.height();
        if (areaA != areaB)
            return areaA > areaB;
        return a.bitCount > b.bitCount;
    };
    // There is a first entry, as a count of 0 was refused above. Among equals the earliest stays,
    // because better() is false for a tie.
    IconEntry best = entries.front();
    for (const IconEntry &entry : entries) {
        if (better(entry, best))
            best = entry;
    }
    return best;
}

} // namespace picture
