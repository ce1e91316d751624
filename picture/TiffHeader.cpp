/*
 * Follows a TIFF's header to its first directory and picks the width and height out of the entries
 * there, decoding no pixels. Byte order is settled first, then the version, since the two decide
 * how later offsets and counts are read. A header, count or entry tag lying past the end of the
 * data ends the search as truncated.
 */
#include "picture/TiffHeader.h"

#include "picture/ByteReader.h"

namespace picture {

namespace {

constexpr quint16 ImageWidth = 256;
constexpr quint16 ImageLength = 257;
constexpr quint16 TypeShort = 3;
constexpr quint16 TypeLong = 4;
constexpr quint16 TypeLong8 = 16;

} // namespace

std::expected<TiffPageSize, Refusal> tiffFirstPageSize(QByteArrayView file)
{
    bool bigEndian;
    if (file.startsWith("II"))
        bigEndian = false;
    else if (file.startsWith("MM"))
        bigEndian = true;
    else
        return std::unexpected(file.size() < 2 ? Refusal::TruncatedData : Refusal::MalformedHeader);
    const ByteReader r(file, bigEndian ? ByteOrder::Big : ByteOrder::Little);
    const auto version = r.at<quint16>(2);
    if (!version)
        return std::unexpected(Refusal::TruncatedData);
    if (*version != 42 && *version != 43)
        return std::unexpected(Refusal::MalformedHeader);
    const bool big = *version == 43; // BigTIFF: 64-bit offsets and counts

    std::optional<quint64> directory;
    std::optional<quint64> count;
    if (big) {
        directory = r.at<quint64>(8);
        if (directory)
            count = r.at<quint64>(*directory);
    } else {
        directory = r.at<quint32>(4);
        if (directory)
            count = r.at<quint16>(*directory);
    }
    if (!count)
        return std::unexpected(Refusal::TruncatedData);
    const quint64 entrySize = big ? 20 : 12;
    const quint64 first = *directory + (big ? 8 : 2);

    // A side stays 0 when no entry gives it, and a later duplicate replaces an earlier one. Each
    // is capped at 2^31, so a caller's width times height is at most 2^62 and fits a qint64.
    TiffPageSize size;
    for (quint64 i = 0; i < *count; ++i) {
        const quint64 entry = first + i * entrySize;
        const auto tag = r.at<quint16>(entry);
        const auto type = r.at<quint16>(entry + 2);
        if (!tag || !type)
            return std::unexpected(Refusal::TruncatedData);
        if (*tag != ImageWidth && *tag != ImageLength)
            continue;
        // The value follows tag, type and a count of 4 bytes, or 8 in BigTIFF. A short sits at the
        // field's start in either byte order.
        const quint64 valueAt = entry + (big ? 12 : 8);
        std::optional<quint64> value;
        if (*type == TypeShort)
            value = r.at<quint16>(valueAt);
        else if (*type == TypeLong)
            value = r.at<quint32>(valueAt);
        else if (*type == TypeLong8 && big)
            value = r.at<quint64>(valueAt);
        if (!value)
            continue; // libtiff refuses such a field itself
        (*tag == ImageWidth ? size.width : size.height) = qint64(std::min<quint64>(*value, quint64(1) << 31));
    }
    return size;
}

} // namespace picture
