#pragma once

#include <QtGlobal>

#include <functional>

namespace fileio {

// Told between the pieces of a long read or write how far it is (done of total, in the
// caller's units; total 0 when unknown). Returning false asks the work to stop: it then
// ends with its Stopped failure, having changed nothing.
using Progress = std::function<bool(qint64 done, qint64 total)>;

} // namespace fileio
