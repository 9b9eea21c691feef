#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>

// A process as the kernel shows it: its memory map, the modules mapped in it
// with their build ids, and its memory, read through process_vm_readv or
// /proc/<pid>/mem. Static buffers and system calls only, so it serves in a
// signal handler and in the crash helper process; one process at a time.
namespace ProcessImage {

constexpr int kMaxModules = 1024;

// A file mapped from offset 0 with at least one executable mapping.
struct Module {
    uint64_t base, end;
    const char *path; // into the map text, not terminated
    uint32_t pathLength;
    uint8_t buildId[64];
    uint32_t buildIdLength;
};

// Writes "/proc/<pid>/<leaf>" (out holds 64 bytes) without the C library's
// formatting.
void procPath(char *out, pid_t pid, const char *leaf);

// Whether memory of `pid` at `address` can be read from this process.
bool canRead(pid_t pid, const void *address);

// Reads the memory map of `pid` and the modules in it; close() when done.
void open(pid_t pid);
void close();
bool isSelf();

const char *mapsText(size_t *length);
int moduleCount();
const Module &module(int index);

// Copies memory of the process; zeros where it cannot be read.
bool read(uint64_t address, void *buf, size_t len);

// The stack of a thread with this stack pointer, bounded; size 0 when none.
void findStack(uint64_t sp, uint64_t *start, uint64_t *size);

} // namespace ProcessImage
