#pragma once

#include <QByteArrayView>
#include <QtEndian>

#include <cstring>
#include <limits>

namespace picture::metafile::detail {

// Little-endian cursor over untrusted bytes. A read past the end marks the reader
// failed for good; callers check ok() before using anything they read.
class RecordReader {
public:
    explicit RecordReader(QByteArrayView data) : m_data(data) {}

    bool ok() const { return m_ok; }
    qsizetype position() const { return m_pos; }
    qsizetype size() const { return m_data.size(); }
    qsizetype remaining() const { return m_data.size() - m_pos; }

    // Whether count items of itemSize bytes remain, without overflowing.
    bool has(qint64 count, qint64 itemSize) const
    {
        if (!m_ok || count < 0 || itemSize < 0)
            return false;
        if (itemSize != 0 && count > std::numeric_limits<qint64>::max() / itemSize)
            return false;
        return count * itemSize <= remaining();
    }

    bool seek(qint64 position)
    {
        if (!m_ok || position < 0 || position > m_data.size())
            return fail();
        m_pos = qsizetype(position);
        return true;
    }

    bool skip(qint64 count) { return has(count, 1) ? seek(m_pos + count) : fail(); }

    quint8 u8() { return read<quint8>(); }
    quint16 u16() { return read<quint16>(); }
    qint16 i16() { return read<qint16>(); }
    quint32 u32() { return read<quint32>(); }
    qint32 i32() { return read<qint32>(); }
    float f32()
    {
        const quint32 bits = u32();
        float value;
        std::memcpy(&value, &bits, sizeof value);
        return value;
    }

    QByteArrayView bytes(qint64 count)
    {
        if (!has(count, 1)) {
            fail();
            return {};
        }
        const QByteArrayView view = m_data.sliced(m_pos, qsizetype(count));
        m_pos += qsizetype(count);
        return view;
    }

    // The bytes from offset to offset + count, independent of the cursor.
    QByteArrayView sliceAt(qint64 offset, qint64 count) const
    {
        if (offset < 0 || count < 0 || offset > m_data.size() || count > m_data.size() - offset)
            return {};
        return m_data.sliced(qsizetype(offset), qsizetype(count));
    }

    bool fail()
    {
        m_ok = false;
        return false;
    }

private:
    template <typename T>
    T read()
    {
        if (!has(1, sizeof(T))) {
            fail();
            return T{};
        }
        const T value = qFromLittleEndian<T>(m_data.data() + m_pos);
        m_pos += sizeof(T);
        return value;
    }

    QByteArrayView m_data;
    qsizetype m_pos = 0;
    bool m_ok = true;
};

} // namespace picture::metafile::detail
