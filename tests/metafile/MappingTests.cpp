/*
 * Checks the arithmetic that turns a logical point into a device point, with no file parsed and
 * nothing painted. Small helpers build a Mapping and return it by value, so they nest inside table
 * rows and one row cannot disturb the next. The first test sends one point through logicalToDevice
 * for each mapping and compares it with a hand-computed result. The second applies a change that
 * must be refused and shows that the mapping still gives its earlier result.
 */
#include "picture/metafile/Mapping.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>

using picture::metafile::detail::Mapping;
using picture::metafile::detail::logicalToDevice;
using namespace picture::metafile::gdi;

namespace {

// For rows whose expected point follows from extents, origins and world transform alone; the
// metric and English rows give real pixels per millimetre instead.
const QPointF NoMetric(1, 1);

// The mode is set before the extents, so the extents reach a mapping already in that mode. The
// text and low metric rows pass extents other than 1 to show that they have no effect there.
Mapping inMode(quint32 mode, QPointF windowExt = {1, 1}, QPointF viewportExt = {1, 1})
{
    Mapping mapping;
    mapping.setMode(mode);
    mapping.setWindowExt(windowExt);
    mapping.setViewportExt(viewportExt);
    return mapping;
}

Mapping withOrigins(Mapping mapping, QPointF windowOrg, QPointF viewportOrg)
{
    mapping.windowOrg = windowOrg;
    mapping.viewportOrg = viewportOrg;
    return mapping;
}

// Works on a copy, which lets several rows modify the same `shifted` mapping without seeing each
// other's changes.
Mapping withWorld(Mapping mapping, const QTransform &world, quint32 how = MWT_SET)
{
    mapping.modifyWorld(world, how);
    return mapping;
}

// The tolerance absorbs rounding from factors such as 25.4 millimetres to the inch, which binary
// doubles cannot hold exactly.
void expectMaps(const Mapping &mapping, QPointF pixelsPerMm, QPointF logical, QPointF want)
{
    const QPointF have = logicalToDevice(mapping, pixelsPerMm).map(logical);
    EXPECT_TRUE(std::abs(have.x() - want.x()) < 1e-9 && std::abs(have.y() - want.y()) < 1e-9)
        << "have (" << have.x() << ", " << have.y() << "), want (" << want.x() << ", " << want.y() << ")";
}

TEST(MetafileMapping, LogicalPointLandsOnTheDevice)
{
    struct Case {
        const char *name;
        Mapping mapping;
        QPointF pixelsPerMm;
        QPointF have; // logical
        QPointF want; // device
    };
    // The scales are 200/100 = 2 across and -200/50 = -4 down, so (10, 10) gives (20, -40). The
    // isotropic row uses the same extents but takes the smaller size, 2, on both axes and keeps
    // the signs: (20, -20).
    const Mapping anisotropic = inMode(MM_ANISOTROPIC, {100, 50}, {200, -200});
    const Mapping doubled = inMode(MM_ANISOTROPIC, {1, 1}, {2, 2});
    // A shift of 10 makes the multiplication order visible at x = 1: scaling first gives 1 * 2 +
    // 10 = 12, scaling last gives (1 + 10) * 2 = 22.
    const Mapping shifted = withWorld({}, QTransform::fromTranslate(10, 0));
    const Case cases[] = {
        {"text mode: units are pixels whatever the extents", inMode(MM_TEXT, {10, 10}, {3, 3}), NoMetric,
         {7, 9}, {7, 9}},
        {"text mode: the window origin lands on the viewport origin",
         withOrigins({}, {100, 50}, {10, 20}), NoMetric, {103, 54}, {13, 24}},
        {"low metric: tenths of a millimetre, y up", inMode(MM_LOMETRIC), {4, 5}, {10, 10}, {4, -5}},
        {"high metric: hundredths of a millimetre", inMode(MM_HIMETRIC), {4, 4}, {100, 50}, {4, -2}},
        {"low English: hundredths of an inch", inMode(MM_LOENGLISH), {10, 10}, {100, 100}, {254, -254}},
        {"twips: 1440 to the inch", inMode(MM_TWIPS), {96 / 25.4, 96 / 25.4}, {1440, 720}, {96, -48}},
        {"metric modes ignore window and viewport extents", inMode(MM_LOMETRIC, {1, 1}, {1000, 1000}), {10, 10},
         {10, 10}, {10, -10}},
        {"anisotropic: each axis its own scale, signs kept", anisotropic, NoMetric, {10, 10}, {20, -40}},
        {"isotropic: the smaller scale on both axes, signs kept", inMode(MM_ISOTROPIC, {100, 50}, {200, -200}),
         NoMetric, {10, 10}, {20, -20}},
        {"window origin to viewport origin, then scaled",
         withOrigins(inMode(MM_ANISOTROPIC, {2, 2}), {100, 100}, {10, 10}), NoMetric, {104, 102}, {12, 11}},
        {"the world transform applies before the page", withWorld(doubled, QTransform::fromTranslate(5, 0)),
         NoMetric, {0, 0}, {10, 0}},
        {"left multiply applies the new transform first",
         withWorld(shifted, QTransform::fromScale(2, 2), MWT_LEFTMULTIPLY), NoMetric, {1, 0}, {12, 0}},
        {"right multiply applies it last", withWorld(shifted, QTransform::fromScale(2, 2), MWT_RIGHTMULTIPLY),
         NoMetric, {1, 0}, {22, 0}},
        {"modify to identity drops the world transform", withWorld(shifted, {}, MWT_IDENTITY), NoMetric,
         {1, 1}, {1, 1}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        expectMaps(c.mapping, c.pixelsPerMm, c.have, c.want);
    }
}

TEST(MetafileMapping, WhatTheDeviceRefusesLeavesTheMappingAsItWas)
{
    // Each row starts from a mapping that doubles x and triples y, shifted by (1, 2).
    struct Case {
        const char *name;
        std::function<void(Mapping &)> refused;
    };
    const double infinity = std::numeric_limits<double>::infinity();
    const Case cases[] = {
        {"an unknown map mode", [](Mapping &m) { m.setMode(MM_ANISOTROPIC + 1); }},
        {"a window extent of zero", [](Mapping &m) { m.setWindowExt({0, 5}); }},
        {"a viewport extent of zero", [](Mapping &m) { m.setViewportExt({5, 0}); }},
        {"scaling by a zero denominator", [](Mapping &m) { m.scaleViewportExt(3, 1, 3, 0); }},
        {"scaling to a zero extent", [](Mapping &m) { m.scaleWindowExt(0, 1, 1, 1); }},
        {"a singular world transform", [](Mapping &m) { m.setWorld(QTransform(0, 0, 0, 0, 50, 50)); }},
        {"an infinite world transform", [&](Mapping &m) { m.setWorld(QTransform::fromScale(infinity, 1)); }},
        {"a world transform past the entry limit", [](Mapping &m) { m.setWorld(QTransform::fromScale(1e13, 1)); }},
        {"a modification that turns singular",
         [](Mapping &m) { m.modifyWorld(QTransform::fromScale(0, 1), MWT_LEFTMULTIPLY); }},
        {"an unknown modification", [](Mapping &m) { m.modifyWorld(QTransform::fromScale(3, 3), 99); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Rebuilt for each row so refusals cannot add up. The shift comes before the scale, so (1,
        // 1) gives (1 + 1) * 2 = 4 and (1 + 2) * 3 = 9.
        Mapping mapping = withWorld(inMode(MM_ANISOTROPIC, {1, 1}, {2, 3}), QTransform::fromTranslate(1, 2));
        c.refused(mapping);
        expectMaps(mapping, NoMetric, {1, 1}, {4, 9});
    }
}

} // namespace
