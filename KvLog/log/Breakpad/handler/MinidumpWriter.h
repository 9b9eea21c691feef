#pragma once

#include <signal.h>
#include <sys/types.h>
#include <ucontext.h>

// Writes a minidump of the crashing thread of this process: header, system
// information, the exception record, the thread with its registers and stack,
// the module list and the memory map. Everything a debugger needs to show the
// crashing thread and its frames.
namespace MinidumpWriter {

// Gathers what must not be looked up at crash time (system and CPU details).
// Call once, outside signal context, before the first write.
void prepare();

// Async-signal-safe: only system calls and the writer's own static buffers.
// Returns false when the dump could not be written completely.
bool write(int fd, int signo, const siginfo_t *info, const ucontext_t *context, pid_t tid);

} // namespace MinidumpWriter
