#pragma once

#include "picture/helper/Sandbox.h"

#include <QGuiApplication>

#include <memory>

// How the drawing helper starts, and any stand-in for it in the tests, so that both are
// confined alike.
namespace picture::helper {

// The helper's limits: the address space given (none under AddressSanitizer, which
// reserves terabytes of shadow memory), and processor time for every request it may
// serve.
Limits helperLimits(long long addressSpace = DefaultAddressSpace);

// Confines the process in the two steps of Sandbox.h with Qt started offscreen between
// them: its fonts found and its image plugins loaded, so that nothing needs to be
// mapped executable or read beyond its fonts afterwards. Ends the process, saying why on
// standard error, when it cannot be confined.
std::unique_ptr<QGuiApplication> startConfined(int &argc, char **argv, const Limits &limits);

} // namespace picture::helper
