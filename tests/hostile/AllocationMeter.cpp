/*
 * Keeps a running total of heap bytes and its peak in process-wide atomics, and can refuse one
 * chosen allocation. Two builds feed the counters: under AddressSanitizer, hooks report blocks;
 * otherwise the C allocation functions defined here forward to the C library and count the usable
 * size of what comes back. AllocationMeter remembers the total at its construction and reports the
 * peak above it. AllocationFailure sets the shared failure state that failHere consults, so
 * objects of either class whose lifetimes overlap disturb each other.
 */
#include "AllocationMeter.h"

#include <algorithm>
#include <atomic>

namespace {

// Constant-initialized, so allocations made before dynamic initialization can already use these.
std::atomic<long long> held{0};
std::atomic<long long> peak{0};
std::atomic<bool> seen{false};

// The failure to make, where one is asked for.
std::atomic<std::size_t> failMinBytes{0}; // 0: none
std::atomic<int> failIndex{0};
std::atomic<int> failSeen{0};
std::atomic<bool> failDone{false};

// Whether this allocation is the one to fail.
[[maybe_unused]] bool failHere(std::size_t size)
{
    const std::size_t minBytes = failMinBytes.load(std::memory_order_relaxed);
    if (minBytes == 0 || size < minBytes)
        return false;
    // With index 3, the counter reads 0, 1, then 2 on the third matching request, and 2 + 1 == 3
    // refuses it. Later requests still count but no longer match.
    if (failSeen.fetch_add(1) + 1 != failIndex.load())
        return false;
    failDone.store(true);
    return true;
}

void added(std::size_t bytes)
{
    const long long now = held.fetch_add((long long)bytes, std::memory_order_relaxed) + (long long)bytes;
    long long highest = peak.load(std::memory_order_relaxed);
    // A failed exchange reloads highest, so the loop ends once this total is stored or another
    // thread has stored one at least as large.
    while (now > highest && !peak.compare_exchange_weak(highest, now, std::memory_order_relaxed)) {
    }
    seen.store(true, std::memory_order_relaxed);
}

void removed(std::size_t bytes)
{
    held.fetch_sub((long long)bytes, std::memory_order_relaxed);
}

} // namespace

#if defined(__has_feature)
#if __has_feature(address_sanitizer) && !defined(__SANITIZE_ADDRESS__)
#define __SANITIZE_ADDRESS__ 1
#endif
#endif

#if defined(__SANITIZE_ADDRESS__)

// From the sanitizers' allocator interface, which GCC ships no header for.
extern "C" {
int __sanitizer_install_malloc_and_free_hooks(void (*onMalloc)(const volatile void *, std::size_t),
                                              void (*onFree)(const volatile void *));
std::size_t __sanitizer_get_allocated_size(const volatile void *pointer);
}

namespace {

void onMalloc(const volatile void *pointer, std::size_t size)
{
    if (pointer)
        added(size);
}

void onFree(const volatile void *pointer)
{
    if (pointer)
        removed(__sanitizer_get_allocated_size(pointer));
}

[[maybe_unused]] const int installed = __sanitizer_install_malloc_and_free_hooks(onMalloc, onFree);

} // namespace

#else

#include <cerrno>
#include <malloc.h>

// The C library's own entry points, which its public allocation functions stand for.
extern "C" {
void *__libc_malloc(std::size_t size);
void *__libc_calloc(std::size_t count, std::size_t size);
void *__libc_realloc(void *pointer, std::size_t size);
void *__libc_memalign(std::size_t alignment, std::size_t size);
void __libc_free(void *pointer);
}

namespace {

void *counted(void *pointer)
{
    if (pointer)
        added(malloc_usable_size(pointer));
    return pointer;
}

} // namespace

extern "C" {

void *malloc(std::size_t size)
{
    if (failHere(size)) {
        errno = ENOMEM;
        return nullptr;
    }
    // Going to __libc_malloc directly keeps this definition from calling itself.
    return counted(__libc_malloc(size));
}

void *calloc(std::size_t count, std::size_t size)
{
    return counted(__libc_calloc(count, size));
}

void *realloc(void *pointer, std::size_t size)
{
    if (failHere(size)) {
        errno = ENOMEM;
        return nullptr;
    }
    // Read before the call, because the old block may be gone afterwards.
    const std::size_t before = pointer ? malloc_usable_size(pointer) : 0;
    void *moved = __libc_realloc(pointer, size);
    if (moved) {
        // Subtracting first keeps the old and new blocks from both entering the peak. If a nonzero
        // request fails, the old block survives and its count stays.
        removed(before);
        counted(moved);
    } else if (pointer && size == 0) {
        removed(before); // freed
    }
    return moved;
}

void free(void *pointer)
{
    if (pointer)
        removed(malloc_usable_size(pointer));
    __libc_free(pointer);
}

void *memalign(std::size_t alignment, std::size_t size)
{
    return counted(__libc_memalign(alignment, size));
}

void *aligned_alloc(std::size_t alignment, std::size_t size)
{
    if (failHere(size)) {
        errno = ENOMEM;
        return nullptr;
    }
    return counted(__libc_memalign(alignment, size));
}

int posix_memalign(void **out, std::size_t alignment, std::size_t size)
{
    // An alignment of 24 passes the first test on a 64-bit system but fails the second, since 24 &
    // 23 is 16.
    if (alignment % sizeof(void *) != 0 || (alignment & (alignment - 1)) != 0)
        return EINVAL;
    void *pointer = counted(__libc_memalign(alignment, size));
    if (!pointer)
        return ENOMEM;
    *out = pointer;
    return 0;
}

void *valloc(std::size_t size)
{
    return counted(__libc_memalign(4096, size));
}

void *pvalloc(std::size_t size)
{
    // Rounds up to whole 4096-byte pages: 5000 becomes 8192.
    return counted(__libc_memalign(4096, (size + 4095) & ~std::size_t(4095)));
}

} // extern "C"

#endif

AllocationMeter::AllocationMeter() : m_base(held.load())
{
    peak.store(m_base);
}

std::size_t AllocationMeter::peakBytes() const
{
    // A later meter may have reset the shared peak below this one's base, hence the floor of zero.
    return std::size_t(std::max(0LL, peak.load() - m_base));
}

bool AllocationMeter::active()
{
    return seen.load();
}

AllocationFailure::AllocationFailure(std::size_t minBytes, int index)
{
    failSeen.store(0);
    failDone.store(false);
    failIndex.store(index);
    // Stored last, since a nonzero minimum is what arms failHere; the counters and index must be
    // ready by then.
    failMinBytes.store(minBytes);
}

AllocationFailure::~AllocationFailure()
{
    failMinBytes.store(0);
}

int AllocationFailure::seen() const
{
    return failSeen.load();
}

bool AllocationFailure::failed() const
{
    return failDone.load();
}

bool AllocationFailure::supported()
{
#if defined(__SANITIZE_ADDRESS__)
    return false;
#else
    return true;
#endif
}
