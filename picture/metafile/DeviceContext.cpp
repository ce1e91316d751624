/*
 * Keeps saved contexts as a stack whose numbering also covers the saves that were only counted.
 */
#include "picture/metafile/DeviceContext.h"

#include "picture/metafile/Budgets.h"

namespace picture::metafile::detail {

void SavedContexts::save(const DeviceContext &context)
{
    if (qsizetype(m_saved.size()) < MaxSavedContexts)
        m_saved.push_back(context);
    else
        ++m_dropped;
}

std::optional<DeviceContext> SavedContexts::restore(int which)
{
    const qint64 kept = qint64(m_saved.size());
    const qint64 depth = kept + m_dropped;
    qint64 index;
    // With three saves, -1 gives index 2 and 1 gives index 0.
    if (which < 0)
        index = depth + qint64(which);
    else if (which > 0)
        index = qint64(which) - 1;
    else
        return std::nullopt;
    if (index < 0 || index >= depth)
        return std::nullopt;
    // The named save holds no state, but it and the later ones still come off the count.
    if (index >= kept) {
        m_dropped = index - kept;
        return std::nullopt;
    }
    m_dropped = 0;
    DeviceContext context = std::move(m_saved[size_t(index)]);
    m_saved.resize(size_t(index));
    return context;
}

} // namespace picture::metafile::detail
