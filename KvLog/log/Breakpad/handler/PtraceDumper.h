#pragma once

#include "MinidumpWriter.h"

#include <signal.h>
#include <sys/types.h>

// The second process of a crash: a copy of the crashed process, made in its
// signal handler, that stops every other thread of it with ptrace, reads
// their registers, writes the dump of all threads and lets them go again.
// Only system calls and static buffers, like the handler itself.
namespace PtraceDumper {

// Runs in the copy. Attaches to every thread of `pid` but `crashed.tid`,
// which waits in the handler and whose registers come from its signal
// context. Returns whether the dump was written; false, and nothing written,
// when the memory of `pid` cannot be read from here.
bool dump(int fd, pid_t pid, int signo, const siginfo_t *info,
          const MinidumpWriter::ThreadRegisters &crashed);

} // namespace PtraceDumper
