#include "picture/helper/Sandbox.h"

#include <cerrno>
#include <csignal>
#include <initializer_list>
#include <memory>

#include <fcntl.h>
#include <linux/close_range.h>
#include <sched.h>
#include <seccomp.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace picture::helper {

namespace {

std::expected<void, int> failed(int error)
{
    return std::unexpected(error != 0 ? error : EINVAL);
}

std::expected<void, int> setLimit(int resource, rlim_t soft, rlim_t hard)
{
    const rlimit limit{soft, hard};
    if (::setrlimit(resource, &limit) != 0)
        return failed(errno);
    return {};
}

} // namespace

std::expected<void, int> confine(long long addressSpace)
{
    if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0)
        return failed(errno);
    if (::prctl(PR_SET_PDEATHSIG, SIGKILL, 0, 0, 0) != 0)
        return failed(errno);
    if (auto set = setLimit(RLIMIT_CORE, 0, 0); !set)
        return set;
    if (addressSpace > 0) {
        if (auto set = setLimit(RLIMIT_AS, rlim_t(addressSpace), rlim_t(addressSpace)); !set)
            return set;
    }
    if (auto cpu = allowCpuForOneRequest(); !cpu)
        return cpu;
    if (::syscall(SYS_close_range, 3U, ~0U, 0U) != 0)
        return failed(errno);
    return {};
}

std::expected<void, int> allowCpuForOneRequest(long long requestBytes)
{
    rusage used{};
    if (::getrusage(RUSAGE_SELF, &used) != 0)
        return failed(errno);
    const rlim_t spent = rlim_t(used.ru_utime.tv_sec + used.ru_stime.tv_sec + 1);
    // SIGXCPU at the soft limit ends the helper; the hard one, a second later, kills it
    // should it catch that. The hard limit may only come down, so it is left unlimited
    // and the soft one moved; a helper taken over could raise its soft limit, but not
    // escape the program's deadline.
    const rlim_t allowed = rlim_t(CpuSecondsPerRequest + requestBytes / BytesPerExtraSecond);
    return setLimit(RLIMIT_CPU, spent + allowed, RLIM_INFINITY);
}

std::expected<void, int> installSyscallFilter()
{
    const std::unique_ptr<void, void (*)(scmp_filter_ctx)> filter(seccomp_init(SCMP_ACT_ALLOW), seccomp_release);
    if (!filter)
        return failed(ENOMEM);
    scmp_filter_ctx ctx = filter.get();
    int result = 0;
    const auto deny = [&](int error, int call, std::initializer_list<scmp_arg_cmp> args = {}) {
        if (result == 0)
            result = seccomp_rule_add_array(ctx, SCMP_ACT_ERRNO(error), call, unsigned(args.size()), args.begin());
    };

    // The network.
    deny(EACCES, SCMP_SYS(socket), {SCMP_A0(SCMP_CMP_NE, AF_UNIX)});

    // New processes; threads are clones that share the thread group.
    for (int call : {SCMP_SYS(fork), SCMP_SYS(vfork), SCMP_SYS(execve), SCMP_SYS(execveat)})
        deny(EPERM, call);
    deny(EPERM, SCMP_SYS(clone), {SCMP_A0(SCMP_CMP_MASKED_EQ, CLONE_THREAD, 0)});
    deny(ENOSYS, SCMP_SYS(clone3));

    // Writing files: any of the write flags is enough to refuse an open.
    for (const int flag : {O_WRONLY, O_RDWR, O_CREAT, O_TRUNC, O_APPEND}) {
        deny(EACCES, SCMP_SYS(open), {SCMP_A1(SCMP_CMP_MASKED_EQ, scmp_datum_t(flag), scmp_datum_t(flag))});
        deny(EACCES, SCMP_SYS(openat), {SCMP_A2(SCMP_CMP_MASKED_EQ, scmp_datum_t(flag), scmp_datum_t(flag))});
    }
    // Its flags lie in memory a filter cannot read.
    deny(ENOSYS, SCMP_SYS(openat2));
    deny(ENOSYS, SCMP_SYS(io_uring_setup));
    for (int call : {SCMP_SYS(creat), SCMP_SYS(truncate), SCMP_SYS(rename), SCMP_SYS(renameat),
                     SCMP_SYS(renameat2), SCMP_SYS(unlink), SCMP_SYS(unlinkat), SCMP_SYS(link), SCMP_SYS(linkat),
                     SCMP_SYS(symlink), SCMP_SYS(symlinkat), SCMP_SYS(mkdir), SCMP_SYS(mkdirat), SCMP_SYS(rmdir),
                     SCMP_SYS(mknod), SCMP_SYS(mknodat), SCMP_SYS(chmod), SCMP_SYS(fchmodat), SCMP_SYS(chown),
                     SCMP_SYS(fchownat), SCMP_SYS(lchown), SCMP_SYS(utimensat), SCMP_SYS(open_by_handle_at)})
        deny(EACCES, call);
    deny(EPERM, SCMP_SYS(ptrace));
    if (result != 0)
        return failed(-result);
    if (const int loaded = seccomp_load(ctx); loaded != 0)
        return failed(-loaded);
    return {};
}

} // namespace picture::helper
