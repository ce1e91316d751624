#pragma once

#include <QtGlobal>

namespace memory {

// Asks for huge pages under a big buffer that is about to be filled. Each first touch of
// a page costs a fault; for the text of a big file those faults can take longer than
// the conversion itself, and a 2 MB page needs one fault where 4 KB pages need 512.
// Only advice: where the system does not follow it, or the buffer is small, nothing
// changes.
void adviseHugePages(void *data, qsizetype bytes);

} // namespace memory
