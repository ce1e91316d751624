#pragma once

#include <expected>

// What the kernel holds the drawing helper to, set by the helper itself before it reads
// its first request, so that a file that takes its decoder over can do no more than the
// helper may: use a bounded amount of memory and processor time, read files, and answer
// on its pipes.
namespace picture::helper {

// About 1 GiB of address space: twice the largest picture the decoders give (64 Mi
// pixels of 4 bytes, 256 MiB) with Qt's libraries, fonts and the panel's image beside it.
inline constexpr long long DefaultAddressSpace = 1LL << 30;

// Processor time one request may take, in seconds (SIGXCPU past it), and a second more
// for every BytesPerExtraSecond of the file. The program's own deadline, in wall time,
// is shorter; this holds should the program fail to keep it.
inline constexpr int CpuSecondsPerRequest = 4;
inline constexpr long long BytesPerExtraSecond = 16LL << 20;

// No helper lives unlimited: the program replaces it after this many requests, or after
// it has waited this long for one.
inline constexpr int RequestsPerHelper = 16;
inline constexpr int IdleSecondsPerHelper = 60;

// Limits for the rest of the helper's life: no new privileges, killed with its parent,
// no core file, the address space given (0: left as it is, where a
// sanitizer needs terabytes of it), and every descriptor beyond standard input, output
// and error closed. Returns the errno of the first call that failed.
std::expected<void, int> confine(long long addressSpace);

// A processor time limit for a request of this many bytes beyond what the helper has used
// so far: called before each request, as the kernel counts a process's whole life.
std::expected<void, int> allowCpuForOneRequest(long long requestBytes = 0);

// Denies from now on, with an error number rather than a kill, where a library might try
// in passing: sockets of any family but AF_UNIX (EACCES), new processes (fork, vfork,
// execve, clone without CLONE_THREAD: EPERM; clone3: ENOSYS, so that the C library falls
// back to clone), and opening or making files for writing (open and openat with any
// write flag, creat, truncate, rename, unlink, link, mkdir and their kin: EACCES;
// openat2 and io_uring: ENOSYS). Threads, reading, and memory are allowed. Returns the
// error number when the filter could not be installed.
std::expected<void, int> installSyscallFilter();

} // namespace picture::helper
