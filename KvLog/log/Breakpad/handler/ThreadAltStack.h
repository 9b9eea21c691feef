#pragma once

#include <cstddef>

// Every thread of a process that loads the log library gets an alternate
// signal stack of its own, so the crash handler runs even on a thread whose
// stack has run out. Threads get theirs at start: the library defines
// pthread_create, which the dynamic linker picks ahead of the C library's for
// every caller in the process (std::thread, QThread, the streaming library's
// loops), and which starts each thread on a small trampoline that sets up the
// stack and frees it when the thread ends.
namespace ThreadAltStack {

constexpr size_t kSize = 64 * 1024;

// Gives the calling thread an alternate stack of at least kSize when it has
// none or a smaller one (the main thread, or a thread started before the
// library was loaded). The stack is kept for the life of the thread.
void ensureForCurrentThread();

// Whether the calling thread has an enabled alternate stack of at least kSize.
bool currentThreadHasOne();

} // namespace ThreadAltStack
