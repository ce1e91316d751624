#pragma once

#include <cstddef>

// Counts the heap bytes the process holds, so that a test can see the most it held at
// once while doing one thing. Every malloc, calloc, realloc, aligned allocation and free
// of the process is counted (Qt's and the C++ library's included), by usable block size.
//
// In a normal build the test program supplies the C allocation functions itself and
// passes each call on to the C library; under AddressSanitizer the sanitizer's own
// allocation hooks do the counting.
class AllocationMeter {
public:
    AllocationMeter(); // starts measuring from what is held now
    // The largest number of bytes held at once since the start, beyond what was held
    // at the start.
    std::size_t peakBytes() const;

    // Whether allocations are seen at all in this build.
    static bool active();

private:
    long long m_base;
};

// While it lives, makes one allocation fail: the index-th (counting from 1) of at least
// minBytes, as if memory had run out there; Qt then throws std::bad_alloc. Counts the
// allocations of that size it saw. Only in the normal build: the sanitizers' hooks can
// count but not refuse.
class AllocationFailure {
public:
    AllocationFailure(std::size_t minBytes, int index);
    ~AllocationFailure();
    int seen() const;
    bool failed() const;
    static bool supported();
};
