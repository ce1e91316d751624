/*
 * Walks front to back over bytes that it does not own, so the buffer must outlive both the cursor
 * and the views it hands out. Bounds are checked and the position moved in take alone; skip and
 * the number readers are built on it.
 */
#pragma once

#include <QByteArrayView>
#include <QtGlobal>

#include <optional>

namespace picture::bmp {

// Little-endian reads from untrusted bytes. Every read reports running past the end
// as nullopt and leaves the position where it was.
class ByteCursor {
public:
    explicit ByteCursor(QByteArrayView bytes) : m_bytes(bytes) {}

    qsizetype position() const { return m_position; }
    qsizetype remaining() const { return m_bytes.size() - m_position; }

    std::optional<QByteArrayView> take(qint64 count)
    {
        // The count is compared as 64 bits before it is narrowed. Zero succeeds even at the end
        // and gives an empty view.
        if (count < 0 || count > remaining())
            return std::nullopt;
        const QByteArrayView part = m_bytes.sliced(m_position, qsizetype(count));
        m_position += qsizetype(count);
        return part;
    }

    bool skip(qint64 count) { return take(count).has_value(); }

    std::optional<quint8> u8()
    {
        const auto part = take(1);
        if (!part)
            return std::nullopt;
        return quint8(part->at(0));
    }

    std::optional<quint16> u16()
    {
        const auto part = take(2);
        if (!part)
            return std::nullopt;
        // Going through quint8 keeps a byte such as 0xf0 from being sign-extended over the other
        // one.
        return quint16(quint8(part->at(0)) | quint8(part->at(1)) << 8);
    }

    std::optional<quint32> u32()
    {
        const auto part = take(4);
        if (!part)
            return std::nullopt;
        return quint32(quint8(part->at(0))) | quint32(quint8(part->at(1))) << 8
            | quint32(quint8(part->at(2))) << 16 | quint32(quint8(part->at(3))) << 24;
    }

    std::optional<qint32> i32()
    {
        const auto value = u32();
        if (!value)
            return std::nullopt;
        // The same bits read as signed: 0xfffffffe becomes -2.
        return qint32(*value);
    }

private:
    QByteArrayView m_bytes;
    qsizetype m_position = 0;
};

} // namespace picture::bmp
