#pragma once

#include "picture/metafile/GdiConstants.h"
#include "picture/metafile/Mapping.h"
#include "picture/metafile/Work.h"

#include <QColor>
#include <QImage>
#include <QList>
#include <QPainterPath>
#include <QPointF>
#include <QString>

#include <optional>
#include <variant>
#include <vector>

// The state of the device context metafiles are played through, as values: the logical
// objects, the context itself, and the contexts put aside by saves.
namespace picture::metafile::detail {

struct Pen {
    quint32 style = gdi::PS_SOLID;
    double width = 0; // logical units; 0 is one device pixel
    QColor color = Qt::black;
    bool cosmetic = true;
    QList<double> userDashes; // logical units for geometric pens, pixels otherwise
};

struct Brush {
    enum class Kind { Solid, Null, Hatched, Pattern };
    Kind kind = Kind::Solid;
    QColor color = Qt::white;
    int hatch = 0;
    QImage pattern;
};

struct Font {
    QString face;
    int height = 0;
    int width = 0;
    int escapement = 0; // tenths of a degree
    int weight = 400;
    bool italic = false;
    bool underline = false;
    bool strikeOut = false;
    int charset = 0;
    int pitchAndFamily = 0;
};

// A font of the system's size, as a context starts with and the stock fonts are.
inline Font systemFont(int pitchAndFamily = 0)
{
    Font font;
    font.height = -16;
    font.pitchAndFamily = pitchAndFamily;
    return font;
}

struct Region {
    QPainterPath path;
};

struct Palette {};

using Object = std::variant<Pen, Brush, Font, Region, Palette>;

struct DeviceContext {
    Pen pen;
    Brush brush;
    Font font = systemFont();
    Mapping mapping;
    QColor textColor = Qt::black;
    QColor backgroundColor = Qt::white;
    bool opaqueBackground = true;
    Qt::FillRule fillRule = Qt::OddEvenFill;
    quint32 textAlign = 0;
    double charExtra = 0;
    bool clockwiseArcs = false;
    QPointF position;
    std::optional<QPainterPath> clip; // device coordinates; none means unclipped
    std::optional<ClipSize> clipSize; // the clip's, once counted; all a counting play keeps of it
    QPainterPath path;                // device coordinates
    bool pathOpen = false;
};

// The contexts that saves put aside, numbered as restores name them. Saves beyond
// MaxSavedContexts are only counted: restoring one of them keeps the current state,
// and the saves below it keep their numbers.
class SavedContexts {
public:
    void save(const DeviceContext &context);
    // The context a restore names (negative: counting back from the most recent save,
    // -1 being that one; positive: counting from the first save, 1 being that one),
    // taken off the stack with every save after it. None when it names no save, or a
    // save that was only counted.
    std::optional<DeviceContext> restore(int which);

private:
    std::vector<DeviceContext> m_saved;
    qint64 m_dropped = 0;
};

} // namespace picture::metafile::detail
