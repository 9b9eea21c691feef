/*
 * Answers what lies where in a process by reading its memory map from /proc and its memory through
 * the kernel. open runs the steps in a fixed order: readMaps loads the text, parseMaps splits it
 * into g_mappings, and collectModules merges those into g_modules and reads build ids. Later steps
 * keep pointers and indexes into the earlier buffers, so results hold until the next open. The
 * tables are static and nothing is allocated, which suits use inside a signal handler but allows
 * one image at a time.
 */
#include "ProcessImage.h"

#include <elf.h>
#include <fcntl.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

// One byte is kept for the terminator; a longer map is cut, and mappings past the cut are unknown
// to everything below.
constexpr size_t kMapsCapacity = 2 * 1024 * 1024;
constexpr int kMaxMappings = 8192;
constexpr int kMaxModules = ProcessImage::kMaxModules;
constexpr size_t kMaxStack = 512 * 1024;

struct Mapping {
    uint64_t start, end, offset;
    bool readable, executable;
    const char *path;
    uint32_t pathLength;
};

struct ModuleInfo {
    uint64_t base, end;
    int mapping; // index of the mapping with the name
    bool executable;
    ProcessImage::Module module;
};

char g_maps[kMapsCapacity];
size_t g_mapsLength;
Mapping g_mappings[kMaxMappings];
int g_mappingCount;
ModuleInfo g_modules[kMaxModules];
int g_moduleCount;

pid_t g_pid;    // the process being read
bool g_self;    // it is this process
int g_memFd = -1;

// Tries process_vm_readv, then the mem file when open got a descriptor for it. A short count is a
// failure as a whole: if 4096 of 8192 bytes arrive, the second way is tried, and if that fails too
// the entire buffer becomes zero, so callers never see stale data.
bool readMemory(uint64_t address, void *buf, size_t len)
{
    struct iovec local{buf, len};
    struct iovec remote{reinterpret_cast<void *>(address), len};
    long got = syscall(SYS_process_vm_readv, g_pid, &local, 1, &remote, 1, 0);
    if (got == long(len))
        return true;
    if (g_memFd >= 0) {
        got = syscall(SYS_pread64, g_memFd, buf, len, (long)address);
        if (got == long(len))
            return true;
    }
    memset(buf, 0, len);
    return false;
}

void readMaps()
{
    g_mapsLength = 0;
    char path[64];
    ProcessImage::procPath(path, g_pid, "maps");
    const int fd = int(syscall(SYS_openat, AT_FDCWD, path, O_RDONLY | O_CLOEXEC));
    if (fd < 0)
        return;
    while (g_mapsLength < kMapsCapacity - 1) {
        const long n = syscall(SYS_read, fd, g_maps + g_mapsLength, kMapsCapacity - 1 - g_mapsLength);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        g_mapsLength += size_t(n);
    }
    syscall(SYS_close, fd);
    g_maps[g_mapsLength] = '\0';
}

// Stops at the first character that is not a lowercase hex digit and returns its place: 7f3a-80
// gives 0x7f3a with the result on the dash. With no digits the value is 0 and p does not move.
const char *parseHex(const char *p, const char *end, uint64_t *value)
{
    uint64_t v = 0;
    while (p < end) {
        const char c = *p;
        int d;
        if (c >= '0' && c <= '9')
            d = c - '0';
        else if (c >= 'a' && c <= 'f')
            d = c - 'a' + 10;
        else
            break;
        v = (v << 4) | uint64_t(d);
        ++p;
    }
    *value = v;
    return p;
}

const char *skipField(const char *p, const char *end)
{
    while (p < end && *p != ' ')
        ++p;
    while (p < end && *p == ' ')
        ++p;
    return p;
}

// One line: "start-end perms offset dev inode   path".
void parseMaps()
{
    g_mappingCount = 0;
    const char *p = g_maps;
    const char *const end = g_maps + g_mapsLength;
    while (p < end && g_mappingCount < kMaxMappings) {
        const char *lineEnd = p;
        while (lineEnd < end && *lineEnd != '\n')
            ++lineEnd;
        Mapping m{};
        const char *q = parseHex(p, lineEnd, &m.start);
        if (q < lineEnd && *q == '-') {
            q = parseHex(q + 1, lineEnd, &m.end);
            if (q + 5 <= lineEnd && *q == ' ') {
                m.readable = q[1] == 'r';
                m.executable = q[3] == 'x';
                q = skipField(q + 1, lineEnd);         // perms
                q = parseHex(q, lineEnd, &m.offset);
                while (q < lineEnd && *q == ' ')
                    ++q;
                q = skipField(q, lineEnd);             // device
                q = skipField(q, lineEnd);             // inode
                // An unnamed mapping has q at lineEnd and so a length of 0; a path with spaces is
                // kept whole because it runs to the end of the line.
                m.path = q;
                m.pathLength = uint32_t(lineEnd - q);
                if (m.end > m.start)
                    g_mappings[g_mappingCount++] = m;
            }
        }
        p = lineEnd + 1;
    }
}

bool samePath(const Mapping &a, const Mapping &b)
{
    if (a.pathLength != b.pathLength)
        return false;
    for (uint32_t i = 0; i < a.pathLength; ++i)
        if (a.path[i] != b.path[i])
            return false;
    return true;
}

// The range must lie inside one mapping; one that crosses into a neighbour is refused even if both
// are readable. The last comparison rejects a sum that wraps past the top of the address space.
bool isReadable(uint64_t addr, uint64_t len)
{
    for (int i = 0; i < g_mappingCount; ++i) {
        const Mapping &m = g_mappings[i];
        if (addr >= m.start && addr + len <= m.end && addr + len >= addr)
            return m.readable;
    }
    return false;
}

// Reads the GNU build id from the module's program headers in memory, so that
// a debugger can match the module with its file.
constexpr int kMaxProgramHeaders = 64;
constexpr size_t kMaxNoteBytes = 4096;
Elf64_Phdr g_phdrs[kMaxProgramHeaders];
uint8_t g_notes[kMaxNoteBytes];

// The length stays 0 on each early return, which makes the writer leave the record out. Checking
// isReadable before each read avoids asking for memory that the map rules out.
void readBuildId(ModuleInfo &mod)
{
    mod.module.buildIdLength = 0;
    Elf64_Ehdr ehdr;
    if (!isReadable(mod.base, sizeof(ehdr)) || !readMemory(mod.base, &ehdr, sizeof(ehdr)))
        return;
    if (ehdr.e_ident[EI_MAG0] != ELFMAG0 || ehdr.e_ident[EI_MAG1] != ELFMAG1
        || ehdr.e_ident[EI_MAG2] != ELFMAG2 || ehdr.e_ident[EI_MAG3] != ELFMAG3
        || ehdr.e_ident[EI_CLASS] != ELFCLASS64 || ehdr.e_phentsize != sizeof(Elf64_Phdr))
        return;
    const int phnum = ehdr.e_phnum < kMaxProgramHeaders ? ehdr.e_phnum : kMaxProgramHeaders;
    const uint64_t phdrAddr = mod.base + ehdr.e_phoff;
    const uint64_t phdrSize = uint64_t(phnum) * sizeof(Elf64_Phdr);
    if (!isReadable(phdrAddr, phdrSize) || !readMemory(phdrAddr, g_phdrs, phdrSize))
        return;

    uint64_t firstLoad = ~uint64_t(0);
    for (int i = 0; i < phnum; ++i)
        if (g_phdrs[i].p_type == PT_LOAD && g_phdrs[i].p_vaddr < firstLoad)
            firstLoad = g_phdrs[i].p_vaddr & ~uint64_t(0xfff);
    if (firstLoad == ~uint64_t(0))
        return;
    // Turns addresses in the file into addresses in the process. A library linked at 0 gets a bias
    // equal to its base; a program linked at 0x400000 and mapped there gets 0.
    const uint64_t bias = mod.base - firstLoad;

    for (int i = 0; i < phnum; ++i) {
        if (g_phdrs[i].p_type != PT_NOTE)
            continue;
        const uint64_t start = bias + g_phdrs[i].p_vaddr;
        const uint64_t size = g_phdrs[i].p_memsz < kMaxNoteBytes ? g_phdrs[i].p_memsz : kMaxNoteBytes;
        if (!isReadable(start, size) || !readMemory(start, g_notes, size))
            continue;
        uint64_t pos = 0;
        while (pos + sizeof(Elf64_Nhdr) <= size) {
            Elf64_Nhdr note;
            memcpy(&note, g_notes + pos, sizeof(note));
            // Name and contents are padded to 4 bytes. An owner of 4 bytes and an id of 20 put the
            // next note 12 + 4 + 20 = 36 bytes on; in 64 bits even huge sizes cannot wrap the sum,
            // so the check against size holds.
            const uint64_t nameSize = (uint64_t(note.n_namesz) + 3) & ~uint64_t(3);
            const uint64_t descSize = (uint64_t(note.n_descsz) + 3) & ~uint64_t(3);
            const uint64_t next = pos + sizeof(Elf64_Nhdr) + nameSize + descSize;
            if (next > size)
                break;
            const uint8_t *name = g_notes + pos + sizeof(Elf64_Nhdr);
            // Type numbers are private to each owner, so the name GNU must match too; the upper
            // limit keeps the copy inside buildId.
            if (note.n_type == NT_GNU_BUILD_ID && note.n_namesz == 4 && name[0] == 'G'
                && name[1] == 'N' && name[2] == 'U' && name[3] == '\0'
                && note.n_descsz > 0 && note.n_descsz <= sizeof(mod.module.buildId)) {
                memcpy(mod.module.buildId, name + nameSize, note.n_descsz);
                mod.module.buildIdLength = note.n_descsz;
                return;
            }
            pos = next;
        }
    }
}

// A module is a file mapped from offset 0 with at least one executable mapping;
// later mappings of the same file extend it.
void collectModules()
{
    g_moduleCount = 0;
    int current = -1;
    for (int i = 0; i < g_mappingCount; ++i) {
        const Mapping &m = g_mappings[i];
        // Unnamed mappings are passed over without ending the current module, so a file's later
        // parts still extend it across them.
        if (m.pathLength == 0 || m.path[0] != '/')
            continue;
        if (current >= 0 && samePath(g_mappings[g_modules[current].mapping], m) && m.offset != 0) {
            ModuleInfo &mod = g_modules[current];
            if (m.end > mod.end)
                mod.end = m.end;
            mod.executable = mod.executable || m.executable;
            continue;
        }
        if (m.offset != 0 || g_moduleCount >= kMaxModules) {
            current = -1;
            continue;
        }
        ModuleInfo &mod = g_modules[g_moduleCount];
        mod.base = m.start;
        mod.end = m.end;
        mod.mapping = i;
        mod.executable = m.executable;
        current = g_moduleCount++;
    }
    int kept = 0;
    for (int i = 0; i < g_moduleCount; ++i) {
        if (!g_modules[i].executable)
            continue;
        // kept never passes i, so moving entries down overwrites only those already handled. Build
        // ids are read after this filter, so files without executable mappings cost no memory
        // reads.
        g_modules[kept] = g_modules[i];
        ModuleInfo &mod = g_modules[kept];
        const Mapping &m = g_mappings[mod.mapping];
        mod.module.base = mod.base;
        mod.module.end = mod.end;
        mod.module.path = m.path;
        mod.module.pathLength = m.pathLength;
        readBuildId(mod);
        ++kept;
    }
    g_moduleCount = kept;
}

} // namespace

namespace ProcessImage {

// Builds the path by hand because formatted printing is not async-signal-safe. pid must not be
// negative, and out needs room for the prefix, the digits, the slash, leaf and a terminator: pid
// 1234 with maps takes 16 bytes.
void procPath(char *out, pid_t pid, const char *leaf)
{
    const char *prefix = "/proc/";
    size_t pos = 0;
    for (const char *c = prefix; *c; ++c)
        out[pos++] = *c;
    char digits[16];
    int n = 0;
    unsigned long value = (unsigned long)pid;
    do {
        digits[n++] = char('0' + value % 10);
        value /= 10;
    } while (value);
    while (n > 0)
        out[pos++] = digits[--n];
    out[pos++] = '/';
    for (const char *c = leaf; *c; ++c)
        out[pos++] = *c;
    out[pos] = '\0';
}

// Tests both ways that readMemory uses, with a descriptor of its own and without touching the
// shared state, so it works before open. All 8 bytes from address must be readable.
bool canRead(pid_t pid, const void *address)
{
    char probe[8];
    struct iovec local{probe, sizeof(probe)};
    struct iovec remote{const_cast<void *>(address), sizeof(probe)};
    if (syscall(SYS_process_vm_readv, pid, &local, 1, &remote, 1, 0) == long(sizeof(probe)))
        return true;
    char path[64];
    procPath(path, pid, "mem");
    const int fd = int(syscall(SYS_openat, AT_FDCWD, path, O_RDONLY | O_CLOEXEC));
    if (fd < 0)
        return false;
    const bool ok = syscall(SYS_pread64, fd, probe, sizeof(probe), (long)address) == long(sizeof(probe));
    syscall(SYS_close, fd);
    return ok;
}

void open(pid_t pid)
{
    g_pid = pid;
    g_self = pid == pid_t(syscall(SYS_getpid));
    char memPath[64];
    procPath(memPath, pid, "mem");
    g_memFd = g_self ? -1 : int(syscall(SYS_openat, AT_FDCWD, memPath, O_RDONLY | O_CLOEXEC));
    readMaps();
    parseMaps();
    collectModules();
}

void close()
{
    if (g_memFd >= 0)
        syscall(SYS_close, g_memFd);
    g_memFd = -1;
}

bool isSelf()
{
    return g_self;
}

const char *mapsText(size_t *length)
{
    *length = g_mapsLength;
    return g_maps;
}

int moduleCount()
{
    return g_moduleCount;
}

const Module &module(int index)
{
    return g_modules[index].module;
}

bool read(uint64_t address, void *buf, size_t len)
{
    return readMemory(address, buf, len);
}

// Stack of a thread: from just below the stack pointer (red zone)
// up to the end of its mapping, bounded. After a stack overflow the pointer sits
// below the mapping (the main thread's guard gap) or in the guard page mapped
// below a thread's stack, so the readable mapping right above it is taken.
void findStack(uint64_t sp, uint64_t *start, uint64_t *size)
{
    *start = 0;
    *size = 0;
    // The ABI lets a function use 128 bytes below the stack pointer, so they belong to the stack;
    // small values of sp stop at 0 instead of wrapping.
    const uint64_t wanted = sp >= 128 ? sp - 128 : 0;
    for (int i = 0; i < g_mappingCount; ++i) {
        const Mapping &m = g_mappings[i];
        uint64_t lo = 0;
        // With sp at 0x10ff0 in an unreadable mapping that ends at 0x11000, where the next begins,
        // the next round finds m.start 16 bytes above sp and starts there.
        if (sp >= m.start && sp < m.end && !m.readable && i + 1 < g_mappingCount
            && g_mappings[i + 1].start == m.end && m.end - sp <= 64 * 1024)
            continue; // the guard page: the next mapping is the stack
        // Mappings come in rising address order, so the first match is the nearest. lo never drops
        // below the mapping: with start 0x20000 and sp 0x20050, wanted is 0x1ffd0 and lo is
        // 0x20000.
        if (sp >= m.start && sp < m.end)
            lo = wanted > m.start ? wanted : m.start;
        else if (m.start > sp && m.start - sp <= 64 * 1024)
            lo = m.start;
        else
            continue;
        if (!m.readable)
            return;
        uint64_t hi = m.end;
        // The stack grows down, so cutting the high end keeps the newest frames and loses the
        // oldest callers.
        if (hi - lo > kMaxStack)
            hi = lo + kMaxStack;
        *start = lo;
        *size = hi - lo;
        return;
    }
}

} // namespace ProcessImage
