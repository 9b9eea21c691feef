#include "ThreadAltStack.h"

#include <dlfcn.h>
#include <pthread.h>
#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

typedef int (*CreateFunction)(pthread_t *, const pthread_attr_t *, void *(*)(void *), void *);

// One mapping per thread: a guard page, then the stack. A handler that
// overflows the alternate stack faults on the guard page instead of writing
// into a neighbouring mapping. Nothing of it lives on the heap, so a thread
// that is still running at exit leaves no leak report behind.
size_t pageSize()
{
    const long size = sysconf(_SC_PAGESIZE);
    return size > 0 ? size_t(size) : 4096;
}

size_t mappingSize()
{
    return ThreadAltStack::kSize + pageSize();
}

char *stackBase(void *mapping)
{
    return static_cast<char *>(mapping) + pageSize();
}

void *allocate()
{
    void *mapping = mmap(nullptr, mappingSize(), PROT_READ | PROT_WRITE,
                         MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (mapping == MAP_FAILED)
        return nullptr;
    mprotect(mapping, pageSize(), PROT_NONE);
    return mapping;
}

bool install(void *mapping)
{
    stack_t ss;
    memset(&ss, 0, sizeof(ss));
    ss.ss_sp = stackBase(mapping);
    ss.ss_size = ThreadAltStack::kSize;
    return sigaltstack(&ss, nullptr) == 0;
}

// Run when a thread that got its stack from us ends (by return or
// pthread_exit). Only a stack that is still ours and still installed is
// freed: a sanitizer runtime that also manages alternate stacks may already
// have taken it down and unmapped it, and then it is no longer ours to free.
void threadEnded(void *mapping)
{
    stack_t current;
    if (sigaltstack(nullptr, &current) == 0 && !(current.ss_flags & SS_DISABLE)
        && current.ss_sp == stackBase(mapping)) {
        stack_t off;
        memset(&off, 0, sizeof(off));
        off.ss_flags = SS_DISABLE;
        if (sigaltstack(&off, nullptr) == 0)
            munmap(mapping, mappingSize());
    }
}

pthread_key_t g_key;
pthread_once_t g_keyOnce = PTHREAD_ONCE_INIT;
bool g_keyMade = false;

void makeKey()
{
    g_keyMade = pthread_key_create(&g_key, threadEnded) == 0;
}

CreateFunction g_realCreate = nullptr;
pthread_once_t g_realOnce = PTHREAD_ONCE_INIT;

void findRealCreate()
{
    g_realCreate = reinterpret_cast<CreateFunction>(dlsym(RTLD_NEXT, "pthread_create"));
}

// Kept at the low end of the new thread's alternate stack (used last by a
// handler) and read out before the stack is installed.
struct Start {
    void *(*routine)(void *);
    void *argument;
};

void *trampoline(void *mapping)
{
    const Start start = *reinterpret_cast<Start *>(stackBase(mapping));
    // A sanitizer runtime between us and the C library may have given the
    // thread a large enough stack already, and frees that one itself.
    if (ThreadAltStack::currentThreadHasOne())
        munmap(mapping, mappingSize());
    else if (g_keyMade && install(mapping))
        pthread_setspecific(g_key, mapping);
    else
        munmap(mapping, mappingSize());
    return start.routine(start.argument);
}

} // namespace

// Interposes the C library's pthread_create for the whole process (see the
// header). Without an alternate stack the thread still starts.
extern "C" __attribute__((visibility("default"))) int
pthread_create(pthread_t *thread, const pthread_attr_t *attr, void *(*routine)(void *), void *argument)
{
    pthread_once(&g_realOnce, findRealCreate);
    if (!g_realCreate)
        return EAGAIN;
    pthread_once(&g_keyOnce, makeKey);

    void *mapping = allocate();
    if (!mapping)
        return g_realCreate(thread, attr, routine, argument);
    *reinterpret_cast<Start *>(stackBase(mapping)) = Start{routine, argument};
    const int result = g_realCreate(thread, attr, trampoline, mapping);
    if (result != 0)
        munmap(mapping, mappingSize());
    return result;
}

namespace ThreadAltStack {

bool currentThreadHasOne()
{
    stack_t current;
    return sigaltstack(nullptr, &current) == 0 && !(current.ss_flags & SS_DISABLE)
           && current.ss_size >= kSize;
}

void ensureForCurrentThread()
{
    if (currentThreadHasOne())
        return;
    // Not freed: a later crash of this thread still needs it.
    void *mapping = allocate();
    if (mapping && !install(mapping))
        munmap(mapping, mappingSize());
}

} // namespace ThreadAltStack
