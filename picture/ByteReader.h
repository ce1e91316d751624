#pragma once

#include <QByteArrayView>
#include <QtEndian>

#include <concepts>
#include <cstring>
#include <limits>
#include <optional>
#include <type_traits>

namespace picture {

enum class ByteOrder { Little, Big };

// Bytes to leave out in the middle of a read(): r.read(Skip{16}, count).
struct Skip {
    qint64 bytes;
};

// Reads numbers from untrusted bytes. A read that does not fit hands out nothing:
// single values come as optionals, read(a, b, …) fills all of its arguments or none of
// them, and a failed read leaves the position where it was.
class ByteReader {
public:
    explicit ByteReader(QByteArrayView bytes, ByteOrder order = ByteOrder::Little)
        : m_bytes(bytes), m_order(order)
    {
    }

    qsizetype position() const { return m_position; }
    qsizetype size() const { return m_bytes.size(); }
    qsizetype remaining() const { return m_bytes.size() - m_position; }

    // Whether count items of itemSize bytes remain, without overflowing.
    bool has(qint64 count, qint64 itemSize) const
    {
        if (count < 0 || itemSize < 0)
            return false;
        if (itemSize != 0 && count > std::numeric_limits<qint64>::max() / itemSize)
            return false;
        return count * itemSize <= remaining();
    }

    [[nodiscard]] bool seek(qint64 position)
    {
        if (position < 0 || position > m_bytes.size())
            return false;
        m_position = qsizetype(position);
        return true;
    }

    [[nodiscard]] bool skip(qint64 count) { return has(count, 1) && seek(m_position + count); }

    std::optional<QByteArrayView> take(qint64 count)
    {
        if (!has(count, 1))
            return std::nullopt;
        const QByteArrayView part = m_bytes.sliced(m_position, qsizetype(count));
        m_position += qsizetype(count);
        return part;
    }

    // Reads every argument in turn (numbers, and Skip for bytes passed over), or none.
    template <typename... T>
    [[nodiscard]] bool read(T &&...values)
    {
        static_assert(((std::is_same_v<std::remove_cvref_t<T>, Skip> || std::is_lvalue_reference_v<T>) && ...),
                      "read() fills variables");
        qint64 total = 0;
        for (const qint64 size : {qint64(sizeOf(values))...}) {
            if (size < 0 || size > remaining() - total)
                return false;
            total += size;
        }
        (store(values), ...);
        return true;
    }

    template <typename T>
    std::optional<T> value()
    {
        T v;
        if (!read(v))
            return std::nullopt;
        return v;
    }
    std::optional<quint8> u8() { return value<quint8>(); }
    std::optional<quint16> u16() { return value<quint16>(); }
    std::optional<qint16> i16() { return value<qint16>(); }
    std::optional<quint32> u32() { return value<quint32>(); }
    std::optional<qint32> i32() { return value<qint32>(); }

    // A number at an absolute offset, the position untouched.
    template <typename T>
    std::optional<T> at(quint64 offset) const
    {
        if (offset > quint64(m_bytes.size()) || sizeof(T) > quint64(m_bytes.size()) - offset)
            return std::nullopt;
        return decode<T>(m_bytes.data() + offset);
    }

    // The bytes from offset to offset + count, the position untouched.
    std::optional<QByteArrayView> sliceAt(qint64 offset, qint64 count) const
    {
        if (offset < 0 || count < 0 || offset > m_bytes.size() || count > m_bytes.size() - offset)
            return std::nullopt;
        return m_bytes.sliced(qsizetype(offset), qsizetype(count));
    }

private:
    template <typename T>
    static qint64 sizeOf(const T &value)
    {
        if constexpr (std::is_same_v<T, Skip>)
            return value.bytes;
        else
            return qint64(sizeof(T));
    }

    template <typename T>
    T decode(const char *p) const
    {
        if constexpr (std::is_same_v<T, float>) {
            const auto bits = decode<quint32>(p);
            float v;
            std::memcpy(&v, &bits, sizeof v);
            return v;
        } else {
            static_assert(std::is_integral_v<T>);
            return m_order == ByteOrder::Big ? qFromBigEndian<T>(p) : qFromLittleEndian<T>(p);
        }
    }

    template <typename T>
    void store(T &value)
    {
        if constexpr (!std::is_same_v<std::remove_cv_t<T>, Skip>)
            value = decode<T>(m_bytes.data() + m_position);
        m_position += qsizetype(sizeOf(value));
    }

    QByteArrayView m_bytes;
    ByteOrder m_order;
    qsizetype m_position = 0;
};

} // namespace picture
