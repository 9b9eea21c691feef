#pragma once

#include <signal.h>
#include <sys/types.h>
#include <sys/user.h>
#include <ucontext.h>

// Writes a minidump of a process: header, system information, the exception
// record, every thread given with its registers and stack, the module list
// (path, load address, build id) and the memory map. Everything a debugger
// needs to show each thread and its frames.
namespace MinidumpWriter {

constexpr int kMaxThreads = 1024;

// The registers of one thread, as ptrace reports them.
struct ThreadRegisters {
    pid_t tid;
    user_regs_struct regs;
    user_fpregs_struct fpregs;
};

// Gathers what must not be looked up at crash time (system and CPU details).
// Call once, outside signal context, before the first write.
void prepare();

// The registers at the point a signal interrupted a thread.
void fromSignalContext(const ucontext_t *context, pid_t tid, ThreadRegisters *out);

// Async-signal-safe: only system calls and the writer's own static buffers.
// Memory of `pid` is read through the kernel (this process or one that the
// caller has stopped and may trace). threads[crashing] is the thread that
// took the signal. Returns false when the dump could not be written completely.
bool write(int fd, pid_t pid, int signo, const siginfo_t *info, const ThreadRegisters *threads,
           int threadCount, int crashing);

} // namespace MinidumpWriter
