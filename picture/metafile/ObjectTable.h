#pragma once

#include "picture/metafile/DeviceContext.h"

#include <optional>
#include <variant>
#include <vector>

namespace picture::metafile::detail {

// The objects a metafile creates, under the handles its records name them by. Every
// index is checked here: a handle past the table names no object.
class ObjectTable {
public:
    // Empties the table and gives it count slots (at most MaxObjects).
    void reset(qsizetype count);
    // Puts the object in the slot; false for slot 0, which names no object, and for a
    // slot past the table.
    bool createAt(quint32 index, Object object);
    // Puts the object in the lowest free slot, adding one up to MaxObjects; past that
    // the object is dropped.
    void createInFreeSlot(Object object);
    void remove(quint32 index);

    const Object *at(quint32 index) const;
    template <typename T>
    const T *as(quint32 index) const
    {
        const Object *found = at(index);
        return found ? std::get_if<T>(found) : nullptr;
    }

private:
    std::vector<std::optional<Object>> m_objects;
};

// The stock object a handle with STOCK_OBJECT set stands for; none for an unknown one.
const Object *stockObject(quint32 stock);

} // namespace picture::metafile::detail
