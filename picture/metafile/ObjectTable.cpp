/*
 * Keeps the objects that records create in numbered slots, and separately serves a fixed set of
 * stock objects. A slot is an optional that is empty when free, so removing an object never shifts
 * the others and their indices stay valid. Lookups hand out pointers into the slots, which a later
 * creation, removal or reset can invalidate.
 */
#include "picture/metafile/ObjectTable.h"

#include "picture/metafile/Budgets.h"

#include <algorithm>

namespace picture::metafile::detail {

using namespace gdi;

void ObjectTable::reset(qsizetype count)
{
    // The clamp also turns a negative count into an empty table, in which createAt() refuses every
    // index.
    m_objects.assign(size_t(std::clamp<qsizetype>(count, 0, MaxObjects)), std::nullopt);
}

bool ObjectTable::createAt(quint32 index, Object object)
{
    if (index == 0 || index >= m_objects.size())
        return false;
    // An object already in the slot is replaced.
    m_objects[index] = std::move(object);
    return true;
}

void ObjectTable::createInFreeSlot(Object object)
{
    // An empty optional equals nullopt, so this finds the first free slot, slot 0 included, unlike
    // createAt(): with slots 0 and 2 taken, the object goes into slot 1.
    const auto free = std::find(m_objects.begin(), m_objects.end(), std::nullopt);
    if (free != m_objects.end())
        *free = std::move(object);
    else if (qsizetype(m_objects.size()) < MaxObjects)
        m_objects.emplace_back(std::move(object));
}

void ObjectTable::remove(quint32 index)
{
    if (index < m_objects.size())
        m_objects[index].reset();
}

const Object *ObjectTable::at(quint32 index) const
{
    if (index >= m_objects.size() || !m_objects[index])
        return nullptr;
    return &*m_objects[index];
}

namespace {

struct StockRow {
    quint32 stock;
    Object object;
};

Brush solidBrush(QColor color)
{
    Brush brush;
    brush.color = color;
    return brush;
}

Brush nullBrush()
{
    Brush brush;
    brush.kind = Brush::Kind::Null;
    return brush;
}

Pen cosmeticPen(quint32 style, QColor color)
{
    Pen pen;
    pen.style = style;
    pen.color = color;
    return pen;
}

} // namespace

const Object *stockObject(quint32 stock)
{
    const Font variableFont = systemFont();
    const Font fixedFont = systemFont(0x31); // modern, fixed pitch
    // The rows are built on the first call only, so the pointers returned into them stay valid
    // until the program ends.
    static const StockRow rows[] = {
        {WHITE_BRUSH, solidBrush(Qt::white)},
        {LTGRAY_BRUSH, solidBrush(QColor(0xC0, 0xC0, 0xC0))},
        {GRAY_BRUSH, solidBrush(QColor(0x80, 0x80, 0x80))},
        {DKGRAY_BRUSH, solidBrush(QColor(0x40, 0x40, 0x40))},
        {BLACK_BRUSH, solidBrush(Qt::black)},
        {NULL_BRUSH, nullBrush()},
        {WHITE_PEN, cosmeticPen(PS_SOLID, Qt::white)},
        {BLACK_PEN, cosmeticPen(PS_SOLID, Qt::black)},
        {NULL_PEN, cosmeticPen(PS_NULL, Qt::black)},
        {OEM_FIXED_FONT, fixedFont},
        {ANSI_FIXED_FONT, fixedFont},
        {ANSI_VAR_FONT, variableFont},
        {SYSTEM_FONT, variableFont},
        {DEVICE_DEFAULT_FONT, variableFont},
        {DEFAULT_PALETTE, Palette{}},
        {SYSTEM_FIXED_FONT, fixedFont},
        {DEFAULT_GUI_FONT, variableFont},
        {DC_BRUSH, solidBrush(Qt::white)},
        {DC_PEN, cosmeticPen(PS_SOLID, Qt::black)},
    };
    const auto row = std::find_if(std::begin(rows), std::end(rows), [&](const StockRow &r) { return r.stock == stock; });
    return row != std::end(rows) ? &row->object : nullptr;
}

} // namespace picture::metafile::detail
