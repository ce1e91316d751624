/*
 * Advises the kernel to use huge pages inside buffers of 8 MB or more.
 */
#include "memory/HugePages.h"

#include <sys/mman.h>

namespace memory {

void adviseHugePages([[maybe_unused]] void *data, [[maybe_unused]] qsizetype bytes)
{
#if defined(MADV_HUGEPAGE)
    constexpr quintptr HugePage = 2 * 1024 * 1024;
    if (bytes < qsizetype(4 * HugePage))
        return;
    // Rounded inward, so memory beside the buffer is left out: 3 to 13 MB becomes 4 to 12 MB.
    const auto begin = (quintptr(data) + HugePage - 1) & ~(HugePage - 1);
    const auto end = (quintptr(data) + quintptr(bytes)) & ~(HugePage - 1);
    if (end > begin)
        ::madvise(reinterpret_cast<void *>(begin), end - begin, MADV_HUGEPAGE);
#endif
}

} // namespace memory
