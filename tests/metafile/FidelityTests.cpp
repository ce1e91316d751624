#include "picture/metafile/Metafile.h"

#include <QFile>
#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>

namespace mf = picture::metafile;

// Drawings made as SVG, exported by two writers to enhanced and placeable Windows
// metafiles, played into the 296 x 476 panel and compared with the SVG as librsvg draws
// it stretched to the same size (the reference PNGs beside them). Names:
// <drawing>.svg, <drawing>.<writer>.<emf|wmf>, <drawing>[.<writer>].png.
namespace {

constexpr QSize Panel(296, 476);

QImage renderIntoPanel(const QByteArray &bytes)
{
    QImage image(Panel, QImage::Format_RGB32);
    image.fill(Qt::white);
    const auto document = mf::parse(bytes);
    if (!document)
        return {};
    QPainter painter(&image);
    // As the panel paints: no antialiasing, repeated pixels when stretching.
    painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
    mf::play(**document, painter, image.rect());
    return image;
}

// Each pixel the mean of its 3 x 3 neighbourhood: an edge one pixel off, or drawn
// without antialiasing, costs little, while a wrong fill, a missing shape or a line
// of the wrong width costs in proportion to its area.
std::vector<float> smoothed(const QImage &image)
{
    const QImage rgb = image.convertToFormat(QImage::Format_RGB32);
    const int w = rgb.width(), h = rgb.height();
    std::vector<float> out(size_t(w) * h * 3);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            float sum[3] = {0, 0, 0};
            int n = 0;
            for (int dy = -1; dy <= 1; ++dy) {
                for (int dx = -1; dx <= 1; ++dx) {
                    const int sx = x + dx, sy = y + dy;
                    if (sx < 0 || sy < 0 || sx >= w || sy >= h)
                        continue;
                    const QRgb p = reinterpret_cast<const QRgb *>(rgb.constScanLine(sy))[sx];
                    sum[0] += qRed(p);
                    sum[1] += qGreen(p);
                    sum[2] += qBlue(p);
                    ++n;
                }
            }
            for (int c = 0; c < 3; ++c)
                out[(size_t(y) * w + x) * 3 + c] = sum[c] / n;
        }
    }
    return out;
}

// Mean absolute difference of the smoothed pictures, in percent of full scale.
double distance(const QImage &ours, const QImage &reference)
{
    const std::vector<float> a = smoothed(ours);
    const std::vector<float> b = smoothed(reference);
    double total = 0;
    for (size_t i = 0; i < a.size(); ++i)
        total += std::abs(a[i] - b[i]);
    return 100.0 * total / (255.0 * double(a.size()));
}

QByteArray readFixture(const QString &name)
{
    QFile file(QStringLiteral(DIALOGY_FIDELITY_DIR "/") + name);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

struct Case {
    const char *drawing;
    const char *writer; // inkscape or libreoffice
    const char *kind;   // emf or wmf
    double limit;       // percent; see the table
};

void PrintTo(const Case &c, std::ostream *os)
{
    *os << c.drawing << '.' << c.writer << '.' << c.kind;
}

// Limits: the distance measured once the faults found on these files were mended,
// plus a margin of a quarter (at least 0.3 points) for fonts and rasteriser versions.
// For scale: an empty panel against these references is 8 to 40; a drawing shifted
// by one pixel is about 0.5.
const Case Cases[] = {
#include "fidelity/limits.inc"
};

class MetafileFidelity : public ::testing::TestWithParam<Case> {};

TEST_P(MetafileFidelity, DrawsCloseToTheSourceDrawing)
{
    const Case &c = GetParam();
    const QString base = QString::fromLatin1(c.drawing);
    const QByteArray bytes = readFixture(base + u'.' + QLatin1StringView(c.writer) + u'.' + QLatin1StringView(c.kind));
    ASSERT_FALSE(bytes.isEmpty()) << "fixture missing";
    // The office suite frames its export 2 mm inside the page: its references are
    // drawn from the same part of the page.
    const QString dir = QStringLiteral(DIALOGY_FIDELITY_DIR "/");
    const QString framed = dir + base + u'.' + QLatin1StringView(c.writer) + QStringLiteral(".png");
    const QImage reference(QFile::exists(framed) ? framed : dir + base + QStringLiteral(".png"));
    ASSERT_EQ(reference.size(), Panel) << "reference missing or of another size";
    const QImage ours = renderIntoPanel(bytes);
    ASSERT_FALSE(ours.isNull()) << "the metafile was refused";
    const double have = distance(ours, reference);
    RecordProperty("distance", QString::number(have, 'f', 2).toStdString());
    if (qEnvironmentVariableIsSet("DIALOGY_FIDELITY_OUT")) // for looking at the pictures
        ours.save(qEnvironmentVariable("DIALOGY_FIDELITY_OUT") + u'/' + base + u'.' + QLatin1StringView(c.writer)
                  + u'.' + QLatin1StringView(c.kind) + QStringLiteral(".png"));
    EXPECT_LE(have, c.limit) << "distance " << have << "%, want at most " << c.limit << "%";
}

// Real drawings stay well inside the work budget at the panel's size, at a pixel ratio of
// 1 and of 2: every shape drawn, none of them without antialiasing.
TEST_P(MetafileFidelity, DrawsEveryShapeAsAskedWithinTheWorkBudget)
{
    const Case &c = GetParam();
    const QByteArray bytes = readFixture(QString::fromLatin1(c.drawing) + u'.' + QLatin1StringView(c.writer) + u'.'
                                         + QLatin1StringView(c.kind));
    const auto document = mf::parse(bytes);
    ASSERT_TRUE(document);
    for (const int ratio : {1, 2}) {
        QImage image(Panel * ratio, QImage::Format_RGB32);
        image.setDevicePixelRatio(ratio);
        QPainter painter(&image);
        const mf::PlayCost cost = mf::play(**document, painter, QRect(QPoint(0, 0), Panel));
        EXPECT_EQ(cost.aliasedShapes, 0) << "ratio " << ratio;
        EXPECT_EQ(cost.skippedShapes, 0) << "ratio " << ratio;
        EXPECT_FALSE(cost.stopped) << "ratio " << ratio;
        if (qEnvironmentVariableIsSet("DIALOGY_FIDELITY_COST"))
            std::printf("cost %s.%s.%s ratio %d: work %.0f crossings %.0f lines %.0f clip %.0f\n", c.drawing, c.writer, c.kind,
                        ratio, cost.work, cost.crossings, cost.linePixels, cost.clipElements);
    }
}

INSTANTIATE_TEST_SUITE_P(Drawings, MetafileFidelity, ::testing::ValuesIn(Cases),
                         [](const ::testing::TestParamInfo<Case> &info) {
                             return std::string(info.param.drawing) + "_" + info.param.writer + "_"
                                 + info.param.kind;
                         });

} // namespace
