#pragma once

#include <QPainterPath>

#include <optional>

namespace picture::metafile::detail {

// The clip after a region is combined with the current one by a region mode (RGN_AND,
// RGN_OR, RGN_XOR, RGN_DIFF, RGN_COPY). None is unclipped; 'everything' stands for the
// unclipped area where a mode needs one, and unclipped stays so under RGN_OR. With no
// region at all RGN_COPY unclips and the other modes leave the clip; an unknown mode
// leaves it too.
std::optional<QPainterPath> combinedClip(const std::optional<QPainterPath> &current,
                                         const QPainterPath *region, int mode,
                                         const QPainterPath &everything);

// Whether the path is one upright rectangle, which a path boolean combines in one pass.
bool uprightRectangle(const QPainterPath &path);

} // namespace picture::metafile::detail
