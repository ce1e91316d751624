/*
 * Decodes the first page of a TIFF held in memory into a QImage through libtiff. decodeFirstPage
 * reads the header into a Page, checks it against the budget before pixels are allocated, and
 * picks one of three ways: rows copied straight into the picture, the sample conversion written
 * here, or libtiff's RGBA interface. Orientation is applied last, on the result of whichever way
 * ran. libtiff reports errors through a handler that sets one shared flag, which has to be tested
 * after its calls as well as their return values. A failure carries a Refusal for budget and
 * unsupported variants, and an empty optional for a file that cannot be read.
 */
#include "picture/tiff/TiffDecoder.h"

#include <tiffio.h>

#include <QtEndian>

#include <algorithm>
#include <cmath>
#include <array>
#include <cstring>
#include <limits>
#include <optional>
#include <memory>
#include <vector>

namespace picture::tiff {

namespace {

using Result = std::expected<QImage, std::optional<Refusal>>;

// ---- libtiff reading from memory, saying nothing ---------------------------------------

struct Source {
    // Borrowed from the caller, whose buffer must stay alive until the TIFF handle is closed.
    const uchar *data;
    toff_t size;
    // May lie past the end after a seek; reading there yields 0 bytes.
    toff_t position = 0;
};

tmsize_t readSource(thandle_t handle, void *buffer, tmsize_t count)
{
    auto *source = static_cast<Source *>(handle);
    if (count < 0)
        return -1;
    // The sizes are unsigned, so a position past the end must be caught before the subtraction,
    // which would wrap to a huge count.
    const toff_t left = source->position < source->size ? source->size - source->position : 0;
    const toff_t n = std::min<toff_t>(left, toff_t(count));
    if (n > 0)
        std::memcpy(buffer, source->data + source->position, n);
    source->position += n;
    // A short count tells libtiff that the data ran out: with 100 bytes and the position at 90, a
    // request for 20 returns 10.
    return tmsize_t(n);
}

tmsize_t writeNothing(thandle_t, void *, tmsize_t)
{
    // The file is opened for reading, so any attempt to write is reported as failed.
    return -1;
}

toff_t seekSource(thandle_t handle, toff_t offset, int whence)
{
    auto *source = static_cast<Source *>(handle);
    toff_t from = 0;
    if (whence == SEEK_CUR)
        from = source->position;
    else if (whence == SEEK_END)
        from = source->size;
    else if (whence != SEEK_SET)
        return toff_t(-1);
    // toff_t is unsigned, so a negative offset arrives as a huge number and is refused here, as is
    // a sum that wraps around. Going past the end is allowed.
    if (offset > std::numeric_limits<toff_t>::max() / 2 || from + offset < from)
        return toff_t(-1);
    source->position = from + offset;
    return source->position;
}

int closeSource(thandle_t)
{
    // The memory belongs to the caller, so there is nothing to release and closing succeeds.
    return 0;
}

toff_t sourceSize(thandle_t handle)
{
    return static_cast<Source *>(handle)->size;
}

// The bytes are already in memory: libtiff reads strips from them without copying.
int mapSource(thandle_t handle, void **base, toff_t *size)
{
    // The cast below drops const just to fit the callback's signature; these are the caller's own
    // bytes.
    auto *source = static_cast<Source *>(handle);
    *base = const_cast<uchar *>(source->data);
    *size = source->size;
    // Nonzero tells libtiff that the mapping exists; with 0 it would fall back to the read and
    // seek callbacks.
    return 1;
}

void unmapSource(thandle_t, void *, toff_t) {}

// An error of libtiff refuses the picture; a warning is only kept quiet.
int onError(TIFF *, void *failed, const char *, const char *, va_list)
{
    *static_cast<bool *>(failed) = true;
    return 1; // handled: the process-wide handler, which prints, is not called
}

int onWarning(TIFF *, void *, const char *, const char *, va_list)
{
    return 1;
}

// Lets a unique_ptr close the handle on every way out of decodeFirstPage.
struct CloseTiff {
    void operator()(TIFF *tif) const { TIFFClose(tif); }
};
struct FreeOptions {
    void operator()(TIFFOpenOptions *options) const { TIFFOpenOptionsFree(options); }
};

// ---- What the first directory says -----------------------------------------------------

enum class Colour { Grey, InvertedGrey, Rgb, Cmyk, Lab };

// The header fields that decide how a page is decoded, gathered once so that later steps need not
// ask libtiff again.
struct Page {
    // Width and height stay 0 when their tags are missing, which decodeFirstPage refuses.
    uint32_t width = 0;
    uint32_t height = 0;
    uint16_t samples = 1;
    uint16_t bits = 1;
    uint16_t format = SAMPLEFORMAT_UINT;
    // This 0 is no usable default, as it is also the value of min-is-white; decodeFirstPage
    // refuses a page without the tag.
    uint16_t photometric = 0;
    bool separate = false;
    bool tiled = false;
    uint16_t orientation = ORIENTATION_TOPLEFT;
};

// How our own conversion reads a page: the colour samples, then alpha if the file has it.
struct Layout {
    Colour colour;
    int colours;
    bool alpha = false;
    bool premultiplied = false;
    // The samples taken from each pixel: 1 for grey up to 5 for CMYK with alpha. A page may store
    // more, and those are passed over.
    int used() const { return colours + (alpha ? 1 : 0); }
};

// No value means that the conversion here cannot read the page's colours, as with palette and
// YCbCr; decodeFirstPage then turns to the RGBA interface or refuses.
std::optional<Colour> colourOf(TIFF *tif, const Page &page)
{
    switch (page.photometric) {
    case PHOTOMETRIC_MINISBLACK:
        return Colour::Grey;
    case PHOTOMETRIC_MINISWHITE:
        return Colour::InvertedGrey;
    case PHOTOMETRIC_RGB:
        return Colour::Rgb;
    case PHOTOMETRIC_CIELAB:
        return Colour::Lab;
    case PHOTOMETRIC_SEPARATED: {
        uint16_t inkSet = INKSET_CMYK;
        TIFFGetFieldDefaulted(tif, TIFFTAG_INKSET, &inkSet);
        // Separations into inks other than CMYK have no fixed colours to convert from.
        if (inkSet == INKSET_CMYK)
            return Colour::Cmyk;
        return std::nullopt;
    }
    default:
        return std::nullopt;
    }
}

std::optional<Layout> layoutOf(TIFF *tif, const Page &page)
{
    const auto colour = colourOf(tif, page);
    if (!colour)
        return std::nullopt;
    // The number of colour samples follows from the colour kind, not from the file, whose own
    // count is then checked against it.
    Layout layout{*colour, *colour == Colour::Cmyk ? 4 : *colour == Colour::Rgb || *colour == Colour::Lab ? 3 : 1};
    if (page.samples < layout.colours)
        return std::nullopt;
    uint16_t extras = 0;
    uint16_t *kinds = nullptr;
    if (page.samples > layout.colours && TIFFGetFieldDefaulted(tif, TIFFTAG_EXTRASAMPLES, &extras, &kinds)
        && extras > 0 && kinds) {
        // Just the first extra sample can be alpha. RGB stored with 5 samples and an unassociated
        // first extra uses 4 of them; an extra of another kind leaves the page opaque.
        layout.alpha = kinds[0] == EXTRASAMPLE_ASSOCALPHA || kinds[0] == EXTRASAMPLE_UNASSALPHA;
        layout.premultiplied = kinds[0] == EXTRASAMPLE_ASSOCALPHA;
    }
    return layout;
}

// What our own conversion takes: every depth and sample format the RGBA interface does not.
bool needsOwnConversion(const Page &page)
{
    return page.photometric == PHOTOMETRIC_CIELAB || page.format == SAMPLEFORMAT_INT
        || page.format == SAMPLEFORMAT_IEEEFP || page.bits > 8;
}

bool ownConversionReads(const Page &page)
{
    // Lab has a test of its own because labSample knows just these two depths and applies the sign
    // itself.
    if (page.photometric == PHOTOMETRIC_CIELAB) // the two depths the TIFF standard gives Lab
        return page.format == SAMPLEFORMAT_UINT && (page.bits == 8 || page.bits == 16);
    switch (page.format) {
    case SAMPLEFORMAT_UINT:
    case SAMPLEFORMAT_VOID:
        return page.bits == 8 || page.bits == 12 || page.bits == 16 || page.bits == 32;
    case SAMPLEFORMAT_INT:
        return page.bits == 8 || page.bits == 16 || page.bits == 32;
    // eightBits reinterprets 32 bits as a float, so half and double precision are not accepted.
    case SAMPLEFORMAT_IEEEFP:
        return page.bits == 32;
    default:
        return false;
    }
}

// ---- Samples to 8 bits -----------------------------------------------------------------

// One sample of a row as stored (libtiff has put 16 and 32 bits in the machine's order;
// other depths are packed from the high bit). Rows are read with 4 bytes of slack.
quint32 rawSample(const uchar *row, qint64 index, int bits)
{
    switch (bits) {
    case 8:
        return row[index];
    case 16: {
        quint16 v;
        // Copied with memcpy since a row need not be aligned for 16 or 32-bit access.
        std::memcpy(&v, row + index * 2, 2);
        return v;
    }
    case 32: {
        quint32 v;
        std::memcpy(&v, row + index * 4, 4);
        return v;
    }
    default: {
        // Reached for 12 bits. Three bytes form a window that holds the sample wherever it starts.
        // In the bytes AB CD EF, sample 0 is the window shifted by 24 - 0 - 12 = 12, giving ABC;
        // sample 1 starts at bit 12, so the window begins at CD and is shifted by 24 - 4 - 12 = 8,
        // giving DEF. The window can reach past the end of the row, which is what the slack is
        // for.
        const quint64 bit = quint64(index) * bits;
        const uchar *p = row + bit / 8;
        const quint32 window = quint32(p[0]) << 16 | quint32(p[1]) << 8 | p[2];
        return (window >> (24 - int(bit % 8) - bits)) & ((1u << bits) - 1);
    }
    }
}

// Integers scale to 0-255 rounded, signed ones offset by half their range first; floats
// take 0-1, clamped.
uchar eightBits(quint32 raw, int bits, uint16_t format)
{
    if (format == SAMPLEFORMAT_IEEEFP) {
        float f;
        std::memcpy(&f, &raw, 4);
        // Written as a negation because comparisons with NaN are false; converting NaN to an
        // integer would be undefined.
        if (!(f > 0)) // NaN too
            return 0;
        return f >= 1 ? 255 : uchar(f * 255 + 0.5f);
    }
    // 64 bits because a shift by 32 does not fit a 32-bit type, and because a 32-bit sample times
    // 255 would overflow.
    const quint64 max = (quint64(1) << bits) - 1;
    quint64 v = raw & max;
    // Adding half the range modulo the range turns two's complement into an ascending scale: at 8
    // bits -128 becomes 0, 0 becomes 128 and 127 becomes 255.
    if (format == SAMPLEFORMAT_INT)
        v = (v + (quint64(1) << (bits - 1))) & max;
    // Adding half the divisor rounds to the nearest value: the 16-bit sample 32768 gives (8355840
    // + 32767) / 65535 = 128.
    return uchar((v * 255 + max / 2) / max);
}

// ---- Lab to sRGB ------------------------------------------------------------------------

// Lab samples kept at 16 bits: L* as 0-65535, a* and b* as 256ths offset by 32768.
quint16 labSample(quint32 raw, int bits, int channel)
{
    // Multiplying by 257 stretches 8 bits over the full 16, so 255 becomes exactly 65535.
    if (channel == 0)
        return bits == 16 ? quint16(raw) : quint16(raw * 257);
    // Flipping the top bit turns a signed value into an offset one. At 8 bits, 0 becomes 0x80 and
    // then 32768, and 1 becomes 33024, one step of 256 above it.
    return bits == 16 ? quint16(raw ^ 0x8000) : quint16((raw ^ 0x80) << 8);
}

// White is taken as D65, so that a Lab white is the display's white. (libtiff's RGBA
// interface takes the file's white point, D50 by default, through a display model whose
// gamma and black level are not sRGB's: white came out cream, dark channels black.)
class LabConverter {
public:
    // Tabulates the sRGB transfer curve for 4096 levels of linear light, so that toRgb needs no
    // power function per channel.
    LabConverter()
    {
        for (int i = 0; i < Steps; ++i) {
            const double linear = double(i) / (Steps - 1);
            const double v = linear <= 0.0031308 ? 12.92 * linear : 1.055 * std::pow(linear, 1 / 2.4) - 0.055;
            m_encode[i] = uchar(std::lround(std::clamp(v, 0.0, 1.0) * 255));
        }
    }

    // Takes three samples as labSample leaves them and writes three bytes, leaving the fourth
    // alone: an alpha may already be stored there.
    void toRgb(const quint16 *lab, uchar *pixel) const
    {
        const float l = lab[0] * (100.0F / 65535);
        const float fy = (l + 16) / 116;
        // Subtracting 32768 and dividing by 256 brings back the real a* or b*: a sample of 33024
        // is an a* of 1 and moves fx by 1/500.
        const float fx = fy + (float(lab[1]) - 32768) / 256 / 500;
        const float fz = fy - (float(lab[2]) - 32768) / 256 / 200;
        // The inverse of the Lab curve: a cube, with a straight line near black where the cube
        // would not match the definition.
        const auto inverse = [](float f) { return f > 6.0F / 29 ? f * f * f : (116 * f - 16) * 27 / 24389; };
        // The factors are the D65 white. For L* 100 with a* and b* 0 all three inverses are 1, and
        // the matrix below gives about 1 for red, green and blue, hence 255 each.
        const float x = 0.95047F * inverse(fx), y = inverse(fy), z = 1.08883F * inverse(fz);
        const float linear[3] = {3.2406F * x - 1.5372F * y - 0.4986F * z, -0.9689F * x + 1.8758F * y + 0.0415F * z,
                                 0.0557F * x - 0.2040F * y + 1.0570F * z};
        // Colours outside sRGB give values below 0 or above 1; clamping the index clips them and
        // keeps the table lookup in range.
        for (int c = 0; c < 3; ++c)
            pixel[c] = m_encode[std::clamp(int(linear[c] * (Steps - 1) + 0.5F), 0, Steps - 1)];
    }

private:
    static constexpr int Steps = 4096;
    std::array<uchar, Steps> m_encode{};
};

// ---- Our own conversion: strips or tiles, either planar configuration -----------------

class SampleDecoder {
public:
    // Page, layout and the error flag are held by reference, so they must outlive the decoder.
    SampleDecoder(TIFF *tif, const bool &failed, const Page &page, const Layout &layout)
        : m_tif(tif), m_failed(failed), m_page(page), m_layout(layout)
    {
    }

    Result decode(const Budget &budget)
    {
        // The block is the unit that one libtiff read fills: a tile, or a single row for strips.
        const tmsize_t block = m_page.tiled ? TIFFTileSize(m_tif) : TIFFScanlineSize(m_tif);
        if (block <= 0 || m_failed)
            return std::unexpected(std::nullopt);
        if (block > budget.maxBlockBytes)
            return std::unexpected(Refusal::OverBudget);
        // The picture also serves as working storage: samples 0 to 3 of a pixel are parked in its
        // four bytes until toColour rewrites them.
        m_image = QImage(int(m_page.width), int(m_page.height), QImage::Format_RGBA8888);
        if (m_image.isNull())
            return std::unexpected(Refusal::OverBudget);
        const std::size_t pixels = std::size_t(m_page.width) * m_page.height;
        if (m_layout.used() > 4) // CMYK and alpha: alpha waits in a plane of its own
            m_fifthSample.assign(pixels, 0);
        if (m_layout.colour == Colour::Lab) { // kept at 16 bits until turned into RGB
            // Three samples of 2 bytes come to 6 bytes a pixel, so a picture of 1000 x 1000 needs
            // 6000000 bytes on top of the image itself.
            if (qint64(pixels) * 3 * 2 > budget.maxBlockBytes)
                return std::unexpected(Refusal::OverBudget);
            m_lab.assign(pixels * 3, 0);
        }
        // The 4 bytes are the slack rawSample relies on when its window passes the end of the last
        // row.
        std::vector<uchar> buffer(std::size_t(block) + 4, 0);

        // With separate planes each sample has a pass of its own, and planes beyond the used ones
        // are not read. Interleaved samples need a single pass.
        const int planes = m_page.separate ? m_layout.used() : 1;
        for (int plane = 0; plane < planes; ++plane) {
            if (!(m_page.tiled ? readTiles(buffer, plane) : readRows(buffer, plane)))
                return std::unexpected(std::nullopt);
        }
        // Must wait until all planes are in, since a pixel's colour needs every one of its
        // samples.
        toColour();
        // Relabels the format without touching a byte. Without alpha the fourth byte is 255, as
        // the RGBX format requires.
        if (!m_layout.alpha)
            m_image.reinterpretAsFormat(QImage::Format_RGBX8888);
        else if (m_layout.premultiplied)
            m_image.reinterpretAsFormat(QImage::Format_RGBA8888_Premultiplied);
        // The picture is moved out, so a decoder can be used for one decode.
        return std::move(m_image);
    }

private:
    bool readRows(std::vector<uchar> &buffer, int plane)
    {
        // Rows are asked for from the top down because compressed strips unpack in sequence and
        // going back would mean starting a strip again.
        for (uint32_t y = 0; y < m_page.height; ++y) {
            if (TIFFReadScanline(m_tif, buffer.data(), y, uint16_t(plane)) < 0 || m_failed)
                return false;
            take(buffer.data(), 0, y, m_page.width, plane);
        }
        return true;
    }

    bool readTiles(std::vector<uchar> &buffer, int plane)
    {
        uint32_t tileWidth = 0, tileHeight = 0;
        TIFFGetField(m_tif, TIFFTAG_TILEWIDTH, &tileWidth);
        TIFFGetField(m_tif, TIFFTAG_TILELENGTH, &tileHeight);
        if (tileWidth == 0 || tileHeight == 0)
            return false;
        // A tile of a separate plane holds one sample a pixel; an interleaved tile holds all of
        // them, the unused ones too.
        const int samplesInRow = m_page.separate ? 1 : m_page.samples;
        // Tile rows end on a whole byte: 16 pixels of 3 samples at 12 bits are 576 bits, or 72
        // bytes.
        const qint64 rowBytes = (qint64(tileWidth) * samplesInRow * m_page.bits + 7) / 8;
        // The buffer was sized by libtiff's figure. If the geometry computed here asks for more,
        // take would read beyond it.
        if (rowBytes * tileHeight > qint64(buffer.size()) - 4)
            return false;
        for (uint32_t top = 0; top < m_page.height; top += tileHeight) {
            for (uint32_t left = 0; left < m_page.width; left += tileWidth) {
                const uint32_t tile = TIFFComputeTile(m_tif, left, top, 0, uint16_t(plane));
                // The size passed leaves out the slack, so libtiff cannot write into it.
                if (TIFFReadEncodedTile(m_tif, tile, buffer.data(), tmsize_t(buffer.size() - 4)) < 0 || m_failed)
                    return false;
                // Tiles at the bottom and right edges are stored whole but reach over the picture.
                // With a width of 100 and tiles of 64, the second column contributes 36 pixels.
                const uint32_t rows = std::min(tileHeight, m_page.height - top);
                const uint32_t columns = std::min(tileWidth, m_page.width - left);
                for (uint32_t r = 0; r < rows; ++r)
                    take(buffer.data() + r * rowBytes, left, top + r, columns, plane);
            }
        }
        return true;
    }

    // Where an 8-bit sample waits: the first four in the pixel's own bytes, a fifth in the
    // separate plane, which exists just when the layout uses five.
    uchar &slot(uint32_t x, uint32_t y, int sample)
    {
        if (sample < 4)
            return m_image.scanLine(int(y))[x * 4 + sample];
        return m_fifthSample[std::size_t(y) * m_page.width + x];
    }

    void put(uint32_t x, uint32_t y, int sample, quint32 raw)
    {
        // Lab colour keeps its 16 bits in m_lab. A Lab alpha is sample 3, so it goes to the
        // pixel's fourth byte, where toColour expects it.
        if (m_layout.colour == Colour::Lab && sample < 3)
            m_lab[(std::size_t(y) * m_page.width + x) * 3 + sample] = labSample(raw, m_page.bits, sample);
        else
            slot(x, y, sample) = eightBits(raw, m_page.bits, m_page.format);
    }

    // Stores a row's samples where the colour pass will find them.
    void take(const uchar *row, uint32_t left, uint32_t y, uint32_t count, int plane)
    {
        // In a separate plane the plane number is the sample number, and the row holds nothing but
        // that sample.
        if (m_page.separate) {
            for (uint32_t i = 0; i < count; ++i)
                put(left + i, y, plane, rawSample(row, i, m_page.bits));
            return;
        }
        const int used = m_layout.used();
        for (uint32_t i = 0; i < count; ++i) {
            // The step from pixel to pixel is the stored sample count, not the used one. With 5
            // stored samples, green of pixel 2 is at 2 * 5 + 1 = 11.
            for (int s = 0; s < used; ++s)
                put(left + i, y, s, rawSample(row, qint64(i) * m_page.samples + s, m_page.bits));
        }
    }

    // The samples of each pixel, in slots 0-3 (and the fifth plane), to RGBA.
    void toColour()
    {
        // Built for Lab pages alone, as filling its table takes 4096 power computations.
        std::optional<LabConverter> lab;
        if (m_layout.colour == Colour::Lab)
            lab.emplace();
        for (uint32_t y = 0; y < m_page.height; ++y) {
            uchar *p = m_image.scanLine(int(y));
            for (uint32_t x = 0; x < m_page.width; ++x, p += 4) {
                switch (m_layout.colour) {
                case Colour::Grey:
                case Colour::InvertedGrey: {
                    const uchar v = m_layout.colour == Colour::Grey ? p[0] : uchar(255 - p[0]);
                    // The alpha of a grey page was parked in byte 1, so it has to be fetched
                    // before the grey value is spread over the first three bytes.
                    const uchar a = m_layout.alpha ? p[1] : uchar(255);
                    p[0] = p[1] = p[2] = v;
                    p[3] = a;
                    break;
                }
                // The samples already lie in their final places; just a missing alpha has to be
                // filled in.
                case Colour::Rgb:
                    if (!m_layout.alpha)
                        p[3] = 255;
                    break;
                case Colour::Cmyk: {
                    // Ink amounts are turned into light: cyan 51 and black 51 give 204 * 204 / 255
                    // = 163 for red. Black sits in byte 3, so it must be read before the alpha
                    // overwrites that byte.
                    const int k = 255 - p[3];
                    for (int c = 0; c < 3; ++c)
                        p[c] = uchar((255 - p[c]) * k / 255);
                    p[3] = m_layout.alpha ? m_fifthSample[std::size_t(y) * m_page.width + x] : uchar(255);
                    break;
                }
                case Colour::Lab:
                    lab->toRgb(&m_lab[(std::size_t(y) * m_page.width + x) * 3], p);
                    if (!m_layout.alpha)
                        p[3] = 255;
                    break;
                }
            }
        }
    }

    TIFF *m_tif;
    // A reference to the flag that onError sets, not a copy, so an error raised inside a libtiff
    // call is visible right after it.
    const bool &m_failed;
    const Page &m_page;
    const Layout &m_layout;
    QImage m_image;
    // One byte a pixel, row after row; empty unless the layout uses five samples.
    std::vector<uchar> m_fifthSample;
    // Three values a pixel, row after row; filled for Lab pages alone.
    std::vector<quint16> m_lab;
};

// ---- 8-bit grey, RGB and RGBA in strips: rows straight into the picture ----------------

// The common case, as Qt's reader takes it: each row as stored is a row of a QImage format.
std::optional<QImage::Format> directFormat(TIFF *tif, const Page &page)
{
    uint16_t compression = COMPRESSION_NONE;
    TIFFGetFieldDefaulted(tif, TIFFTAG_COMPRESSION, &compression);
    // Each condition names something that would make a stored row differ from a picture row. JPEG
    // data is left to the RGBA interface.
    if (page.bits != 8 || page.format != SAMPLEFORMAT_UINT || page.separate || page.tiled
        || compression == COMPRESSION_JPEG || compression == COMPRESSION_OJPEG)
        return std::nullopt;
    const auto layout = layoutOf(tif, page);
    // All stored samples must be used, because the row is copied untouched: an RGB page with an
    // extra sample that is not alpha cannot go this way.
    if (!layout || layout->used() != page.samples)
        return std::nullopt;
    // Grey with alpha and inverted grey have no return here and end up in the RGBA interface.
    if (layout->colour == Colour::Grey && !layout->alpha)
        return QImage::Format_Grayscale8;
    if (layout->colour != Colour::Rgb)
        return std::nullopt;
    if (!layout->alpha)
        return QImage::Format_RGB888;
    return layout->premultiplied ? QImage::Format_RGBA8888_Premultiplied : QImage::Format_RGBA8888;
}

Result decodeRows(TIFF *tif, const bool &failed, const Page &page, QImage::Format format)
{
    // libtiff writes a whole row straight into the scan line, so its size must be exactly one byte
    // a sample. For 101 RGB pixels that is 303 bytes, which fit the 304 of QImage's padded line; a
    // larger row would run over.
    const tmsize_t row = TIFFScanlineSize(tif);
    if (failed || row != tmsize_t(page.width) * page.samples)
        return std::unexpected(std::nullopt);
    QImage image(int(page.width), int(page.height), format);
    if (image.isNull())
        return std::unexpected(Refusal::OverBudget);
    for (uint32_t y = 0; y < page.height; ++y) {
        if (TIFFReadScanline(tif, image.scanLine(int(y)), y, 0) < 0 || failed)
            return std::unexpected(std::nullopt);
    }
    return image;
}

// ---- libtiff's RGBA interface: 1-16 bits, palette, YCbCr, JPEG, fax and the rest -------

Result decodeRgba(TIFF *tif, const bool &failed, const Page &page, const Budget &budget)
{
    // Receives libtiff's reason for refusing; the text is not passed on.
    char message[1024];
    if (!TIFFRGBAImageOK(tif, message) || failed)
        return std::unexpected(std::nullopt);
    // The interface works on whole strips, so the strip and not the row is held against the
    // budget.
    const tmsize_t block = page.tiled ? TIFFTileSize(tif) : TIFFStripSize(tif);
    if (block <= 0 || failed)
        return std::unexpected(std::nullopt);
    if (block > budget.maxBlockBytes)
        return std::unexpected(Refusal::OverBudget);
    QImage image(int(page.width), int(page.height), QImage::Format_RGBA8888_Premultiplied);
    if (image.isNull())
        return std::unexpected(Refusal::OverBudget);

    TIFFRGBAImage rgba;
    // The argument 1 makes libtiff stop at the first error and not carry on with damaged rows.
    if (!TIFFRGBAImageBegin(&rgba, tif, 1, message) || failed)
        return std::unexpected(std::nullopt);
    // Rows as stored, top first: the orientation is applied afterwards, transpositions too.
    rgba.orientation = ORIENTATION_TOPLEFT;
    // Asking for the same orientation that the page is now said to have keeps libtiff from
    // flipping anything.
    rgba.req_orientation = ORIENTATION_TOPLEFT;
    // The pixels go out as one unbroken run, which fits because 32-bit rows of a QImage have no
    // padding.
    const bool read = TIFFRGBAImageGet(&rgba, reinterpret_cast<uint32_t *>(image.bits()), page.width, page.height);
    // Noted before the End call, which releases what the structure holds.
    const bool alpha = rgba.alpha != 0;
    // Comes before the result is tested so that a failed read releases its memory as well.
    TIFFRGBAImageEnd(&rgba);
    if (!read || failed)
        return std::unexpected(std::nullopt);
    // Pixels are 0xAABBGGRR words: RGBA in memory on a little-endian machine.
    if constexpr (Q_BYTE_ORDER == Q_BIG_ENDIAN) {
        // On a big-endian machine such a word lies in memory as A, B, G, R; swapping its bytes
        // gives the R, G, B, A that the format expects.
        auto *p = reinterpret_cast<quint32 *>(image.bits());
        for (qsizetype i = 0, n = image.sizeInBytes() / 4; i < n; ++i)
            p[i] = qbswap(p[i]);
    }
    if (!alpha)
        image.reinterpretAsFormat(QImage::Format_RGBX8888);
    return image;
}

// ---- Orientation -------------------------------------------------------------------------

QImage oriented(QImage image, uint16_t orientation)
{
    switch (orientation) {
    // The first argument of mirrored flips left and right, the second top and bottom. These three
    // cases keep width and height as they are.
    case ORIENTATION_TOPRIGHT:
        return std::move(image).mirrored(true, false);
    case ORIENTATION_BOTRIGHT:
        return std::move(image).mirrored(true, true);
    case ORIENTATION_BOTLEFT:
        return std::move(image).mirrored(false, true);
    case ORIENTATION_LEFTTOP:
    case ORIENTATION_RIGHTTOP:
    case ORIENTATION_RIGHTBOT:
    case ORIENTATION_LEFTBOT:
        break;
    // Covers the normal top-left order and values that the tag does not define; both leave the
    // picture as stored.
    default:
        return image;
    }
    // Rows become columns: the stored row 0 is the left column (5, 8) or the right (6, 7),
    // the stored column 0 the top row (5, 6) or the bottom (7, 8).
    const int width = image.width();
    const int height = image.height();
    const bool rowZeroRight = orientation == ORIENTATION_RIGHTTOP || orientation == ORIENTATION_RIGHTBOT;
    const bool columnZeroBottom = orientation == ORIENTATION_RIGHTBOT || orientation == ORIENTATION_LEFTBOT;
    // Width and height change places. If this allocation fails the null image is returned, and
    // decodeFirstPage reports it as over budget.
    QImage turned(height, width, image.format());
    if (turned.isNull())
        return turned;
    const int bytes = image.depth() / 8; // every format the decoder makes is whole bytes a pixel
    // y counts the rows of the result, which are the stored columns, so it runs up to the stored
    // width.
    for (int y = 0; y < width; ++y) {
        uchar *out = turned.scanLine(y);
        const qsizetype column = (columnZeroBottom ? width - 1 - y : y) * qsizetype(bytes);
        for (int x = 0; x < height; ++x) {
            // With right-top order, a stored picture 3 wide and 2 high becomes 2 wide and 3 high,
            // and its top-left pixel comes from row 2 - 1 - 0 = 1, column 0.
            const int row = rowZeroRight ? height - 1 - x : x;
            std::memcpy(out + x * qsizetype(bytes), image.constScanLine(row) + column, bytes);
        }
    }
    return turned;
}

} // namespace

bool looksLikeTiff(QByteArrayView bytes)
{
    if (bytes.size() < 4)
        return false;
    return bytes.startsWith("II*\0") || bytes.startsWith("MM\0*") || bytes.startsWith("II+\0")
        || bytes.startsWith("MM\0+");
}

std::expected<QImage, std::optional<Refusal>> decodeFirstPage(QByteArrayView bytes, const Budget &budget)
{
    // Declared before the handle, so it is destroyed after it: the error handler may still write
    // to it while the file is being closed.
    bool failed = false;
    std::unique_ptr<TIFFOpenOptions, FreeOptions> options(TIFFOpenOptionsAlloc());
    if (!options)
        return std::unexpected(Refusal::OverBudget);
    // Limits each single allocation inside libtiff, whose sizes come from the file's own header.
    TIFFOpenOptionsSetMaxSingleMemAlloc(options.get(), tmsize_t(budget.maxBlockBytes));
    TIFFOpenOptionsSetErrorHandlerExtR(options.get(), onError, &failed);
    TIFFOpenOptionsSetWarningHandlerExtR(options.get(), onWarning, nullptr);
    // Lives on the stack of this call and is what the callbacks receive as their handle, so the
    // TIFF handle must not leave the function.
    Source source{reinterpret_cast<const uchar *>(bytes.data()), toff_t(bytes.size())};
    const std::unique_ptr<TIFF, CloseTiff> tif(TIFFClientOpenExt("picture", "r", &source, readSource, writeNothing,
                                                                 seekSource, closeSource, sourceSize, mapSource,
                                                                 unmapSource, options.get()));
    // An error raised while opening refuses the file even if libtiff still hands back a handle.
    if (!tif || failed)
        return std::unexpected(std::nullopt);

    Page page;
    TIFFGetField(tif.get(), TIFFTAG_IMAGEWIDTH, &page.width);
    TIFFGetField(tif.get(), TIFFTAG_IMAGELENGTH, &page.height);
    // The defaulted getters fill in the TIFF standard's value for a missing tag, such as 1 sample
    // or 1 bit.
    TIFFGetFieldDefaulted(tif.get(), TIFFTAG_SAMPLESPERPIXEL, &page.samples);
    TIFFGetFieldDefaulted(tif.get(), TIFFTAG_BITSPERSAMPLE, &page.bits);
    TIFFGetFieldDefaulted(tif.get(), TIFFTAG_SAMPLEFORMAT, &page.format);
    TIFFGetFieldDefaulted(tif.get(), TIFFTAG_ORIENTATION, &page.orientation);
    uint16_t planar = PLANARCONFIG_CONTIG;
    TIFFGetFieldDefaulted(tif.get(), TIFFTAG_PLANARCONFIG, &planar);
    page.separate = planar == PLANARCONFIG_SEPARATE;
    page.tiled = TIFFIsTiled(tif.get()) != 0;
    const bool hasPhotometric = TIFFGetField(tif.get(), TIFFTAG_PHOTOMETRIC, &page.photometric) != 0;
    // A zero here would lead to empty buffers and a shift or division by nothing further on, so
    // such headers are refused at once.
    if (failed || !hasPhotometric || page.width == 0 || page.height == 0 || page.samples == 0 || page.bits == 0)
        return std::unexpected(std::nullopt);
    // Before anything the header asks for is allocated.
    if (qint64(page.width) * page.height > budget.maxPixels)
        return std::unexpected(Refusal::OverBudget);

    Result image = std::unexpected(std::nullopt);
    // 16-bit RGB passes both tests and is converted here. A 16-bit palette page has no layout and
    // goes to the RGBA interface, while floating-point YCbCr, which neither can read, is reported
    // as an unsupported variant.
    if (needsOwnConversion(page)) {
        const auto layout = layoutOf(tif.get(), page);
        if (layout && ownConversionReads(page))
            image = SampleDecoder(tif.get(), failed, page, *layout).decode(budget);
        else if (page.bits > 64) // no TIFF's depth: a broken header, as libtiff's reader finds it
            return std::unexpected(std::nullopt);
        else if (page.format == SAMPLEFORMAT_IEEEFP || page.format == SAMPLEFORMAT_INT || page.bits > 16
                 || page.photometric == PHOTOMETRIC_CIELAB)
            return std::unexpected(Refusal::UnsupportedVariant);
        else
            image = decodeRgba(tif.get(), failed, page, budget); // 16-bit YCbCr and the like
    } else if (const auto format = directFormat(tif.get(), page)) {
        // Taken for plain 8-bit grey, RGB and RGBA in strips, the way with the least work per
        // pixel.
        image = decodeRows(tif.get(), failed, page, *format);
    } else {
        // Whatever remains at 8 bits or less, such as palette and fax pages, 8-bit CMYK and tiled
        // pictures.
        image = decodeRgba(tif.get(), failed, page, budget);
    }
    if (!image)
        return image;
    // None of the three ways turns the picture, so orientation is applied exactly once.
    QImage shown = oriented(std::move(*image), page.orientation);
    // The decoded picture was not null, so a null one here means that the turned copy could not be
    // allocated.
    if (shown.isNull())
        return std::unexpected(Refusal::OverBudget);
    return shown;
}

} // namespace picture::tiff
