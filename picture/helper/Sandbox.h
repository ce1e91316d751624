#pragma once

#include <expected>
#include <string>
#include <vector>

#include <sys/types.h>

// What the kernel holds the drawing helper to, set by the helper itself in two steps: the
// first before Qt starts, the second once its fonts and image plugins are loaded and
// before it reads its first request. A file that takes its decoder over can then do no
// more than the helper needs: compute within bounded memory and processor time, read its
// fonts, and answer on its pipes. The calls a taken-over decoder would want (signals or
// memory of another process, sockets, writing files, new processes, namespaces,
// keyrings, its own limits and death signal) are not on the list and fail.
namespace picture::helper {

// About 1 GiB of address space: twice the largest picture the decoders give (64 Mi
// pixels of 4 bytes, 256 MiB) with Qt's libraries, fonts and the panel's image beside it.
inline constexpr long long DefaultAddressSpace = 1LL << 30;

// Processor time one request may take, in seconds, and a second more for every
// BytesPerExtraSecond of the file. The program holds each request to it, measuring the
// helper's own processor time; the kernel's limit below holds should the program fail.
inline constexpr int CpuSecondsPerRequest = 4;
inline constexpr long long BytesPerExtraSecond = 16LL << 20;

// No helper lives unlimited: the program replaces it after this many requests, or after
// it has waited this long for one.
inline constexpr int RequestsPerHelper = 16;
inline constexpr int IdleSecondsPerHelper = 60;

// Processor time for the helper's whole life, set once and never raised: every request
// it may serve at the largest size, and its start-up.
inline constexpr long long StartUpCpuSeconds = 2;
constexpr long long lifetimeCpuSeconds(long long maxRequestBytes)
{
    return RequestsPerHelper * (CpuSecondsPerRequest + maxRequestBytes / BytesPerExtraSecond) + StartUpCpuSeconds;
}

struct Limits {
    long long addressSpace = DefaultAddressSpace; // 0: left as it is (a sanitizer needs terabytes)
    long long cpuSeconds = 0;                     // SIGXCPU past it, SIGKILL a second later; 0: left
};

// The first step, while the process still has one thread: no new privileges, killed with
// its parent, no core file, the limits given (soft and hard, so that they cannot be
// raised), every descriptor beyond standard input, output and error closed, and new
// user, network, IPC and mount namespaces where the kernel allows them. Returns the errno
// of the first call that failed; namespaces refused are not a failure but are noted.
std::expected<void, int> confineBeforeStart(const Limits &limits);

// The second step: in its mount namespace, empty read-only folders over /proc, /tmp, /run
// and /dev/shm; with Landlock, reading only beneath the paths given (its fonts), no
// writing anywhere, no TCP, no signals or abstract sockets outside itself; no
// capabilities; then the system call filter. Must be called while the process has one
// thread. Says once on standard error what the kernel did not offer. Returns the errno
// of the first call that failed.
std::expected<void, int> confineAfterStart(const std::vector<std::string> &readable);

// Allows from now on only the calls the helper makes, in every thread: reading and
// mapping (never executable), its pipes, memory, threads, time, and signals to
// itself (self). Opening for writing, making, renaming or removing files, and sockets of
// every family, fail with EACCES (a read-only, offline world, as libraries expect);
// clone3 with ENOSYS (the C library then uses clone); process_vm_readv/writev, ptrace
// and the pidfd calls end the process; everything else fails with EPERM. Returns the
// error number when the filter could not be installed.
std::expected<void, int> installSyscallFilter(pid_t self);

} // namespace picture::helper
