#include "MinidumpWriter.h"

#include <cpuid.h>
#include <elf.h>
#include <fcntl.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <ctime>

namespace {

// ---- minidump records (the layout debuggers read; packed to 4 as on disk) ----

constexpr uint32_t kSignature = 0x504d444d; // "MDMP"
constexpr uint32_t kVersion = 0xa793;

enum StreamType : uint32_t {
    ThreadListStream = 3,
    ModuleListStream = 4,
    MemoryListStream = 5,
    ExceptionStream = 6,
    SystemInfoStream = 7,
    MiscInfoStream = 15,
    LinuxMapsStream = 0x47670009,
};

constexpr uint16_t kArchAmd64 = 9;
constexpr uint32_t kPlatformLinux = 0x8201;
constexpr uint32_t kContextAmd64 = 0x00100000;
constexpr uint32_t kContextFull = kContextAmd64 | 0x1 | 0x2 | 0x4 | 0x8; // control, integer, segments, fp
constexpr uint32_t kCvSignatureElf = 0x4270454c; // "BpEL": build id follows

#pragma pack(push, 4)
struct LocationDescriptor {
    uint32_t dataSize;
    uint32_t rva;
};

struct MemoryDescriptor {
    uint64_t start;
    LocationDescriptor memory;
};

struct Header {
    uint32_t signature;
    uint32_t version;
    uint32_t streamCount;
    uint32_t streamDirectoryRva;
    uint32_t checkSum;
    uint32_t timeDateStamp;
    uint64_t flags;
};

struct Directory {
    uint32_t streamType;
    LocationDescriptor location;
};

struct SystemInfo {
    uint16_t processorArchitecture;
    uint16_t processorLevel;
    uint16_t processorRevision;
    uint8_t numberOfProcessors;
    uint8_t productType;
    uint32_t majorVersion;
    uint32_t minorVersion;
    uint32_t buildNumber;
    uint32_t platformId;
    uint32_t csdVersionRva;
    uint16_t suiteMask;
    uint16_t reserved2;
    uint32_t vendorId[3];
    uint32_t versionInformation;
    uint32_t featureInformation;
    uint32_t amdExtendedCpuFeatures;
};

struct ExceptionRecord {
    uint32_t exceptionCode;
    uint32_t exceptionFlags;
    uint64_t exceptionRecord;
    uint64_t exceptionAddress;
    uint32_t numberParameters;
    uint32_t unusedAlignment;
    uint64_t exceptionInformation[15];
};

struct ExceptionStreamRecord {
    uint32_t threadId;
    uint32_t alignment;
    ExceptionRecord exceptionRecord;
    LocationDescriptor threadContext;
};

struct Thread {
    uint32_t threadId;
    uint32_t suspendCount;
    uint32_t priorityClass;
    uint32_t priority;
    uint64_t teb;
    MemoryDescriptor stack;
    LocationDescriptor threadContext;
};

struct FixedFileInfo {
    uint32_t fields[13];
};

struct Module {
    uint64_t baseOfImage;
    uint32_t sizeOfImage;
    uint32_t checkSum;
    uint32_t timeDateStamp;
    uint32_t moduleNameRva;
    FixedFileInfo versionInfo;
    LocationDescriptor cvRecord;
    LocationDescriptor miscRecord;
    uint64_t reserved0;
    uint64_t reserved1;
};

struct MiscInfo {
    uint32_t sizeOfInfo;
    uint32_t flags1;
    uint32_t processId;
    uint32_t processCreateTime;
    uint32_t processUserTime;
    uint32_t processKernelTime;
};
#pragma pack(pop)

struct Context {
    uint64_t pHome[6];
    uint32_t contextFlags;
    uint32_t mxCsr;
    uint16_t segCs, segDs, segEs, segFs, segGs, segSs;
    uint32_t eFlags;
    uint64_t dr0, dr1, dr2, dr3, dr6, dr7;
    uint64_t rax, rcx, rdx, rbx, rsp, rbp, rsi, rdi;
    uint64_t r8, r9, r10, r11, r12, r13, r14, r15;
    uint64_t rip;
    uint8_t fltSave[512];
    uint8_t vectorRegister[26 * 16];
    uint64_t vectorControl;
    uint64_t debugControl;
    uint64_t lastBranchToRip;
    uint64_t lastBranchFromRip;
    uint64_t lastExceptionToRip;
    uint64_t lastExceptionFromRip;
};

static_assert(sizeof(Header) == 32, "header");
static_assert(sizeof(Directory) == 12, "directory");
static_assert(sizeof(SystemInfo) == 56, "system info");
static_assert(sizeof(ExceptionStreamRecord) == 168, "exception stream");
static_assert(sizeof(Thread) == 48, "thread");
static_assert(sizeof(Module) == 108, "module");
static_assert(sizeof(MemoryDescriptor) == 16, "memory descriptor");
static_assert(sizeof(Context) == 1232, "context");
static_assert(offsetof(Context, rip) == 0xf8, "context rip");
static_assert(offsetof(Context, fltSave) == 0x100, "context fp area");

// ---- state gathered before any crash ----

struct Prepared {
    bool done;
    char csdVersion[512];
    uint32_t major, minor, build;
    uint16_t cpuLevel, cpuRevision;
    uint8_t cpuCount;
    uint32_t vendor[3];
    uint32_t version, features;
};
Prepared g_prepared;

// ---- crash-time buffers: static, nothing is allocated in the handler ----

constexpr size_t kMapsCapacity = 2 * 1024 * 1024;
constexpr int kMaxMappings = 8192;
constexpr int kMaxModules = 1024;
constexpr size_t kMaxStack = 512 * 1024;
constexpr uint64_t kMaxStackTotal = 1024ull * 1024 * 1024;
constexpr size_t kOutCapacity = 64 * 1024;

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
    uint8_t buildId[64];
    uint32_t buildIdLength;
    uint32_t nameUnits; // UTF-16 code units of the name
};

char g_maps[kMapsCapacity];
size_t g_mapsLength;
Mapping g_mappings[kMaxMappings];
int g_mappingCount;
ModuleInfo g_modules[kMaxModules];
int g_moduleCount;

// ---- raw system calls: the sanitizers' interceptors must not see these,
// since the stack being copied holds poisoned red zones ----

long sysWrite(int fd, const void *buf, size_t len)
{
    return syscall(SYS_write, fd, buf, len);
}

bool writeAll(int fd, const void *buf, size_t len)
{
    const char *p = static_cast<const char *>(buf);
    while (len > 0) {
        const long n = sysWrite(fd, p, len);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        if (n == 0)
            return false;
        p += n;
        len -= size_t(n);
    }
    return true;
}

pid_t g_pid;    // the process being dumped
bool g_self;    // it is this process
int g_memFd = -1;

// Copies memory of the dumped process; zeros where it cannot be read.
bool readTarget(uint64_t address, void *buf, size_t len)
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
    MinidumpWriter::procPath(path, g_pid, "maps");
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

bool isReadable(uint64_t addr, uint64_t len)
{
    for (int i = 0; i < g_mappingCount; ++i) {
        const Mapping &m = g_mappings[i];
        if (addr >= m.start && addr + len <= m.end && addr + len >= addr)
            return m.readable;
    }
    return false;
}

// UTF-16 length of a UTF-8 text, or writes it when out is given.
uint32_t utf8ToUtf16(const char *s, uint32_t len, uint16_t *out)
{
    uint32_t units = 0;
    uint32_t i = 0;
    while (i < len) {
        const uint8_t c = uint8_t(s[i]);
        uint32_t cp;
        int extra;
        if (c < 0x80) {
            cp = c;
            extra = 0;
        } else if ((c & 0xe0) == 0xc0) {
            cp = c & 0x1f;
            extra = 1;
        } else if ((c & 0xf0) == 0xe0) {
            cp = c & 0x0f;
            extra = 2;
        } else if ((c & 0xf8) == 0xf0) {
            cp = c & 0x07;
            extra = 3;
        } else {
            cp = 0xfffd;
            extra = 0;
        }
        ++i;
        for (int k = 0; k < extra; ++k) {
            if (i >= len || (uint8_t(s[i]) & 0xc0) != 0x80) {
                cp = 0xfffd;
                break;
            }
            cp = (cp << 6) | (uint8_t(s[i]) & 0x3f);
            ++i;
        }
        if (cp >= 0x10000) {
            if (out) {
                out[units] = uint16_t(0xd800 + ((cp - 0x10000) >> 10));
                out[units + 1] = uint16_t(0xdc00 + ((cp - 0x10000) & 0x3ff));
            }
            units += 2;
        } else {
            if (out)
                out[units] = uint16_t(cp);
            units += 1;
        }
    }
    return units;
}

// Reads the GNU build id from the module's program headers in memory, so that
// a debugger can match the module with its file.
constexpr int kMaxProgramHeaders = 64;
constexpr size_t kMaxNoteBytes = 4096;
Elf64_Phdr g_phdrs[kMaxProgramHeaders];
uint8_t g_notes[kMaxNoteBytes];

void readBuildId(ModuleInfo &mod)
{
    mod.buildIdLength = 0;
    Elf64_Ehdr ehdr;
    if (!isReadable(mod.base, sizeof(ehdr)) || !readTarget(mod.base, &ehdr, sizeof(ehdr)))
        return;
    if (ehdr.e_ident[EI_MAG0] != ELFMAG0 || ehdr.e_ident[EI_MAG1] != ELFMAG1
        || ehdr.e_ident[EI_MAG2] != ELFMAG2 || ehdr.e_ident[EI_MAG3] != ELFMAG3
        || ehdr.e_ident[EI_CLASS] != ELFCLASS64 || ehdr.e_phentsize != sizeof(Elf64_Phdr))
        return;
    const int phnum = ehdr.e_phnum < kMaxProgramHeaders ? ehdr.e_phnum : kMaxProgramHeaders;
    const uint64_t phdrAddr = mod.base + ehdr.e_phoff;
    const uint64_t phdrSize = uint64_t(phnum) * sizeof(Elf64_Phdr);
    if (!isReadable(phdrAddr, phdrSize) || !readTarget(phdrAddr, g_phdrs, phdrSize))
        return;

    uint64_t firstLoad = ~uint64_t(0);
    for (int i = 0; i < phnum; ++i)
        if (g_phdrs[i].p_type == PT_LOAD && g_phdrs[i].p_vaddr < firstLoad)
            firstLoad = g_phdrs[i].p_vaddr & ~uint64_t(0xfff);
    if (firstLoad == ~uint64_t(0))
        return;
    const uint64_t bias = mod.base - firstLoad;

    for (int i = 0; i < phnum; ++i) {
        if (g_phdrs[i].p_type != PT_NOTE)
            continue;
        const uint64_t start = bias + g_phdrs[i].p_vaddr;
        const uint64_t size = g_phdrs[i].p_memsz < kMaxNoteBytes ? g_phdrs[i].p_memsz : kMaxNoteBytes;
        if (!isReadable(start, size) || !readTarget(start, g_notes, size))
            continue;
        uint64_t pos = 0;
        while (pos + sizeof(Elf64_Nhdr) <= size) {
            Elf64_Nhdr note;
            memcpy(&note, g_notes + pos, sizeof(note));
            const uint64_t nameSize = (uint64_t(note.n_namesz) + 3) & ~uint64_t(3);
            const uint64_t descSize = (uint64_t(note.n_descsz) + 3) & ~uint64_t(3);
            const uint64_t next = pos + sizeof(Elf64_Nhdr) + nameSize + descSize;
            if (next > size)
                break;
            const uint8_t *name = g_notes + pos + sizeof(Elf64_Nhdr);
            if (note.n_type == NT_GNU_BUILD_ID && note.n_namesz == 4 && name[0] == 'G'
                && name[1] == 'N' && name[2] == 'U' && name[3] == '\0'
                && note.n_descsz > 0 && note.n_descsz <= sizeof(mod.buildId)) {
                memcpy(mod.buildId, name + nameSize, note.n_descsz);
                mod.buildIdLength = note.n_descsz;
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
        g_modules[kept] = g_modules[i];
        ModuleInfo &mod = g_modules[kept];
        const Mapping &m = g_mappings[mod.mapping];
        mod.nameUnits = utf8ToUtf16(m.path, m.pathLength, nullptr);
        readBuildId(mod);
        ++kept;
    }
    g_moduleCount = kept;
}

// Stack of a thread: from just below the stack pointer (red zone)
// up to the end of its mapping, bounded. After a stack overflow the pointer sits
// below the mapping (the main thread's guard gap) or in the guard page mapped
// below a thread's stack, so the readable mapping right above it is taken.
void findStack(uint64_t sp, uint64_t *start, uint64_t *size)
{
    *start = 0;
    *size = 0;
    const uint64_t wanted = sp >= 128 ? sp - 128 : 0;
    for (int i = 0; i < g_mappingCount; ++i) {
        const Mapping &m = g_mappings[i];
        uint64_t lo = 0;
        if (sp >= m.start && sp < m.end && !m.readable && i + 1 < g_mappingCount
            && g_mappings[i + 1].start == m.end && m.end - sp <= 64 * 1024)
            continue; // the guard page: the next mapping is the stack
        if (sp >= m.start && sp < m.end)
            lo = wanted > m.start ? wanted : m.start;
        else if (m.start > sp && m.start - sp <= 64 * 1024)
            lo = m.start;
        else
            continue;
        if (!m.readable)
            return;
        uint64_t hi = m.end;
        if (hi - lo > kMaxStack)
            hi = lo + kMaxStack;
        *start = lo;
        *size = hi - lo;
        return;
    }
}

// ---- output with a running file offset ----

struct Out {
    int fd;
    uint32_t pos;
    bool ok;
    size_t used;
    char buf[kOutCapacity];
};
Out g_out;

void outFlush()
{
    if (g_out.used > 0 && g_out.ok)
        g_out.ok = writeAll(g_out.fd, g_out.buf, g_out.used);
    g_out.used = 0;
}

void outPut(const void *data, size_t len)
{
    const char *p = static_cast<const char *>(data);
    while (len > 0) {
        if (g_out.used == kOutCapacity)
            outFlush();
        size_t n = kOutCapacity - g_out.used;
        if (n > len)
            n = len;
        memcpy(g_out.buf + g_out.used, p, n);
        g_out.used += n;
        g_out.pos += uint32_t(n);
        p += n;
        len -= n;
    }
}

void outZeros(size_t len)
{
    static const char zeros[64] = {};
    while (len > 0) {
        const size_t n = len < sizeof(zeros) ? len : sizeof(zeros);
        outPut(zeros, n);
        len -= n;
    }
}

void outAt(uint32_t rva)
{
    if (rva < g_out.pos) {
        g_out.ok = false;
        return;
    }
    outZeros(rva - g_out.pos);
}

// Memory of this process goes straight from its address to the file (the
// kernel reads it, past any sanitizer's poisoned red zones); memory of
// another process through a buffer.
uint8_t g_copy[64 * 1024];

void outMemory(uint64_t address, uint64_t size)
{
    outFlush();
    if (g_self) {
        if (g_out.ok)
            g_out.ok = writeAll(g_out.fd, reinterpret_cast<const void *>(address), size_t(size));
    } else {
        uint64_t done = 0;
        while (done < size && g_out.ok) {
            const size_t n = size - done < sizeof(g_copy) ? size_t(size - done) : sizeof(g_copy);
            readTarget(address + done, g_copy, n);
            g_out.ok = writeAll(g_out.fd, g_copy, n);
            done += n;
        }
    }
    g_out.pos += uint32_t(size);
}

uint32_t align(uint32_t value, uint32_t to)
{
    return (value + to - 1) & ~(to - 1);
}

uint32_t stringSize(uint32_t units)
{
    return 4 + units * 2 + 2;
}

void outString(const char *utf8, uint32_t len, uint32_t units)
{
    const uint32_t bytes = units * 2;
    outPut(&bytes, 4);
    uint16_t chunk[256];
    // Written in pieces through a small buffer: convert per code point run.
    uint32_t i = 0;
    while (i < len) {
        // Take up to ~120 bytes, ending at a code point boundary.
        uint32_t n = len - i < 120 ? len - i : 120;
        while (i + n < len && (uint8_t(utf8[i + n]) & 0xc0) == 0x80)
            --n;
        if (n == 0)
            n = 1;
        const uint32_t u = utf8ToUtf16(utf8 + i, n, chunk);
        outPut(chunk, u * 2);
        i += n;
    }
    const uint16_t terminator = 0;
    outPut(&terminator, 2);
}

void fillContext(Context &c, const MinidumpWriter::ThreadRegisters &t)
{
    memset(&c, 0, sizeof(c));
    const user_regs_struct &r = t.regs;
    c.contextFlags = kContextFull;
    c.rax = r.rax;
    c.rcx = r.rcx;
    c.rdx = r.rdx;
    c.rbx = r.rbx;
    c.rsp = r.rsp;
    c.rbp = r.rbp;
    c.rsi = r.rsi;
    c.rdi = r.rdi;
    c.r8 = r.r8;
    c.r9 = r.r9;
    c.r10 = r.r10;
    c.r11 = r.r11;
    c.r12 = r.r12;
    c.r13 = r.r13;
    c.r14 = r.r14;
    c.r15 = r.r15;
    c.rip = r.rip;
    c.eFlags = uint32_t(r.eflags);
    c.segCs = uint16_t(r.cs);
    c.segDs = uint16_t(r.ds);
    c.segEs = uint16_t(r.es);
    c.segFs = uint16_t(r.fs);
    c.segGs = uint16_t(r.gs);
    c.segSs = uint16_t(r.ss);
    static_assert(sizeof(t.fpregs) == sizeof(c.fltSave), "FXSAVE area");
    memcpy(c.fltSave, &t.fpregs, sizeof(c.fltSave));
    c.mxCsr = t.fpregs.mxcsr;
}

// Per-thread layout, computed before the one pass of output.
struct ThreadLayout {
    uint64_t stackStart;
    uint64_t stackSize;
    uint32_t stackRva;
};

constexpr int kMaxThreads = MinidumpWriter::kMaxThreads;
ThreadLayout g_layout[kMaxThreads];
uint32_t g_nameRva[kMaxModules];
uint32_t g_cvRva[kMaxModules];
Context g_context;

} // namespace

namespace MinidumpWriter {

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

void prepare()
{
    if (g_prepared.done)
        return;
    struct utsname u;
    if (uname(&u) == 0) {
        const char *parts[] = {u.sysname, " ", u.release, " ", u.version, " ", u.machine};
        size_t pos = 0;
        for (const char *part : parts) {
            for (const char *c = part; *c && pos + 1 < sizeof(g_prepared.csdVersion); ++c)
                g_prepared.csdVersion[pos++] = *c;
        }
        g_prepared.csdVersion[pos] = '\0';
        uint32_t numbers[3] = {0, 0, 0};
        int index = 0;
        for (const char *c = u.release; *c && index < 3; ++c) {
            if (*c >= '0' && *c <= '9')
                numbers[index] = numbers[index] * 10 + uint32_t(*c - '0');
            else if (*c == '.')
                ++index;
            else
                break;
        }
        g_prepared.major = numbers[0];
        g_prepared.minor = numbers[1];
        g_prepared.build = numbers[2];
    }
    const long cpus = sysconf(_SC_NPROCESSORS_ONLN);
    g_prepared.cpuCount = uint8_t(cpus > 255 ? 255 : (cpus < 1 ? 1 : cpus));
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    if (__get_cpuid(0, &eax, &ebx, &ecx, &edx)) {
        g_prepared.vendor[0] = ebx;
        g_prepared.vendor[1] = edx;
        g_prepared.vendor[2] = ecx;
    }
    if (__get_cpuid(1, &eax, &ebx, &ecx, &edx)) {
        g_prepared.version = eax;
        g_prepared.features = edx;
        uint32_t family = (eax >> 8) & 0xf;
        uint32_t model = (eax >> 4) & 0xf;
        if (family == 0xf)
            family += (eax >> 20) & 0xff;
        if (family == 0x6 || family >= 0xf)
            model |= ((eax >> 16) & 0xf) << 4;
        g_prepared.cpuLevel = uint16_t(family);
        g_prepared.cpuRevision = uint16_t((model << 8) | (eax & 0xf));
    }
    g_prepared.done = true;
}

void fromSignalContext(const ucontext_t *uc, pid_t tid, ThreadRegisters *out)
{
    memset(out, 0, sizeof(*out));
    out->tid = tid;
    const greg_t *g = uc->uc_mcontext.gregs;
    user_regs_struct &r = out->regs;
    r.rax = uint64_t(g[REG_RAX]);
    r.rcx = uint64_t(g[REG_RCX]);
    r.rdx = uint64_t(g[REG_RDX]);
    r.rbx = uint64_t(g[REG_RBX]);
    r.rsp = uint64_t(g[REG_RSP]);
    r.rbp = uint64_t(g[REG_RBP]);
    r.rsi = uint64_t(g[REG_RSI]);
    r.rdi = uint64_t(g[REG_RDI]);
    r.r8 = uint64_t(g[REG_R8]);
    r.r9 = uint64_t(g[REG_R9]);
    r.r10 = uint64_t(g[REG_R10]);
    r.r11 = uint64_t(g[REG_R11]);
    r.r12 = uint64_t(g[REG_R12]);
    r.r13 = uint64_t(g[REG_R13]);
    r.r14 = uint64_t(g[REG_R14]);
    r.r15 = uint64_t(g[REG_R15]);
    r.rip = uint64_t(g[REG_RIP]);
    r.eflags = uint64_t(g[REG_EFL]);
    const uint64_t csgsfs = uint64_t(g[REG_CSGSFS]);
    r.cs = csgsfs & 0xffff;
    r.gs = (csgsfs >> 16) & 0xffff;
    r.fs = (csgsfs >> 32) & 0xffff;
    if (uc->uc_mcontext.fpregs)
        memcpy(&out->fpregs, uc->uc_mcontext.fpregs, sizeof(out->fpregs));
}

bool write(int fd, pid_t pid, int signo, const siginfo_t *info, const ThreadRegisters *threads,
           int threadCount, int crashing)
{
    if (threadCount < 1 || crashing < 0 || crashing >= threadCount)
        return false;
    if (threadCount > kMaxThreads)
        threadCount = kMaxThreads;
    g_pid = pid;
    g_self = pid == pid_t(syscall(SYS_getpid));
    char memPath[64];
    procPath(memPath, pid, "mem");
    g_memFd = g_self ? -1 : int(syscall(SYS_openat, AT_FDCWD, memPath, O_RDONLY | O_CLOEXEC));

    readMaps();
    parseMaps();
    collectModules();

    // Layout first, then one pass of output in file order.
    constexpr uint32_t kStreams = 7;
    uint32_t csdLength = 0;
    while (g_prepared.csdVersion[csdLength])
        ++csdLength;
    const uint32_t csdUnits = utf8ToUtf16(g_prepared.csdVersion, csdLength, nullptr);
    const uint32_t count = uint32_t(threadCount);

    uint32_t rva = sizeof(Header) + kStreams * sizeof(Directory);
    const uint32_t sysInfoRva = align(rva, 8);
    const uint32_t csdRva = sysInfoRva + sizeof(SystemInfo);
    rva = csdRva + stringSize(csdUnits);
    const uint32_t exceptionRva = align(rva, 8);
    rva = exceptionRva + sizeof(ExceptionStreamRecord);
    const uint32_t threadListRva = align(rva, 8);
    const uint32_t threadListSize = 4 + count * sizeof(Thread);
    rva = threadListRva + threadListSize;
    const uint32_t contextRva = align(rva, 16); // one context per thread, in order
    rva = contextRva + count * sizeof(Context);
    const uint32_t moduleListRva = align(rva, 8);
    const uint32_t moduleListSize = 4 + uint32_t(g_moduleCount) * sizeof(Module);
    rva = moduleListRva + moduleListSize;
    for (int i = 0; i < g_moduleCount; ++i) {
        g_nameRva[i] = align(rva, 4);
        rva = g_nameRva[i] + stringSize(g_modules[i].nameUnits);
        g_cvRva[i] = align(rva, 4);
        rva = g_cvRva[i] + (g_modules[i].buildIdLength ? 4 + g_modules[i].buildIdLength : 0);
    }
    const uint32_t memoryListRva = align(rva, 8);
    // Stacks that could be found, within a total that keeps every offset of
    // the file in 32 bits.
    uint32_t rangeCount = 0;
    uint64_t stackTotal = 0;
    for (uint32_t i = 0; i < count; ++i) {
        ThreadLayout &l = g_layout[i];
        findStack(threads[i].regs.rsp, &l.stackStart, &l.stackSize);
        if (stackTotal + l.stackSize > kMaxStackTotal)
            l.stackSize = 0;
        stackTotal += l.stackSize;
        if (l.stackSize)
            ++rangeCount;
    }
    const uint32_t memoryListSize = 4 + rangeCount * sizeof(MemoryDescriptor);
    rva = memoryListRva + memoryListSize;
    const uint32_t miscRva = align(rva, 8);
    rva = miscRva + sizeof(MiscInfo);
    const uint32_t mapsRva = align(rva, 8);
    rva = mapsRva + uint32_t(g_mapsLength);
    uint64_t end = rva;
    for (uint32_t i = 0; i < count; ++i) {
        ThreadLayout &l = g_layout[i];
        end = (end + 15) & ~uint64_t(15);
        l.stackRva = l.stackSize ? uint32_t(end) : 0;
        end += l.stackSize;
    }

    g_out.fd = fd;
    g_out.pos = 0;
    g_out.ok = true;
    g_out.used = 0;

    Header header{};
    header.signature = kSignature;
    header.version = kVersion;
    header.streamCount = kStreams;
    header.streamDirectoryRva = sizeof(Header);
    header.timeDateStamp = uint32_t(time(nullptr));
    outPut(&header, sizeof(header));

    const Directory directory[kStreams] = {
        {SystemInfoStream, {sizeof(SystemInfo), sysInfoRva}},
        {ExceptionStream, {sizeof(ExceptionStreamRecord), exceptionRva}},
        {ThreadListStream, {threadListSize, threadListRva}},
        {ModuleListStream, {moduleListSize, moduleListRva}},
        {MemoryListStream, {memoryListSize, memoryListRva}},
        {MiscInfoStream, {sizeof(MiscInfo), miscRva}},
        {LinuxMapsStream, {uint32_t(g_mapsLength), mapsRva}},
    };
    outPut(directory, sizeof(directory));

    outAt(sysInfoRva);
    SystemInfo sys{};
    sys.processorArchitecture = kArchAmd64;
    sys.processorLevel = g_prepared.cpuLevel;
    sys.processorRevision = g_prepared.cpuRevision;
    sys.numberOfProcessors = g_prepared.cpuCount;
    sys.majorVersion = g_prepared.major;
    sys.minorVersion = g_prepared.minor;
    sys.buildNumber = g_prepared.build;
    sys.platformId = kPlatformLinux;
    sys.csdVersionRva = csdRva;
    sys.vendorId[0] = g_prepared.vendor[0];
    sys.vendorId[1] = g_prepared.vendor[1];
    sys.vendorId[2] = g_prepared.vendor[2];
    sys.versionInformation = g_prepared.version;
    sys.featureInformation = g_prepared.features;
    outPut(&sys, sizeof(sys));
    outString(g_prepared.csdVersion, csdLength, csdUnits);

    const ThreadRegisters &crashed = threads[crashing];
    outAt(exceptionRva);
    ExceptionStreamRecord exception{};
    exception.threadId = uint32_t(crashed.tid);
    exception.exceptionRecord.exceptionCode = uint32_t(signo);
    exception.exceptionRecord.exceptionFlags = uint32_t(info ? info->si_code : 0);
    // Faults carry the address that was touched; raised signals have none.
    const bool fault = signo == SIGSEGV || signo == SIGBUS || signo == SIGILL || signo == SIGFPE;
    exception.exceptionRecord.exceptionAddress =
        (info && fault && info->si_code > 0) ? reinterpret_cast<uint64_t>(info->si_addr)
                                             : crashed.regs.rip;
    exception.threadContext = {sizeof(Context), uint32_t(contextRva + uint32_t(crashing) * sizeof(Context))};
    outPut(&exception, sizeof(exception));

    outAt(threadListRva);
    outPut(&count, 4);
    for (uint32_t i = 0; i < count; ++i) {
        const ThreadLayout &l = g_layout[i];
        Thread thread{};
        thread.threadId = uint32_t(threads[i].tid);
        thread.stack.start = l.stackStart;
        thread.stack.memory = {uint32_t(l.stackSize), l.stackRva};
        thread.threadContext = {sizeof(Context), uint32_t(contextRva + i * sizeof(Context))};
        outPut(&thread, sizeof(thread));
    }

    outAt(contextRva);
    for (uint32_t i = 0; i < count; ++i) {
        fillContext(g_context, threads[i]);
        outPut(&g_context, sizeof(g_context));
    }

    outAt(moduleListRva);
    const uint32_t moduleCount = uint32_t(g_moduleCount);
    outPut(&moduleCount, 4);
    for (int i = 0; i < g_moduleCount; ++i) {
        const ModuleInfo &m = g_modules[i];
        Module record{};
        record.baseOfImage = m.base;
        record.sizeOfImage = uint32_t(m.end - m.base);
        record.moduleNameRva = g_nameRva[i];
        if (m.buildIdLength)
            record.cvRecord = {4 + m.buildIdLength, g_cvRva[i]};
        outPut(&record, sizeof(record));
    }
    for (int i = 0; i < g_moduleCount; ++i) {
        const ModuleInfo &m = g_modules[i];
        const Mapping &mapping = g_mappings[m.mapping];
        outAt(g_nameRva[i]);
        outString(mapping.path, mapping.pathLength, m.nameUnits);
        outAt(g_cvRva[i]);
        if (m.buildIdLength) {
            outPut(&kCvSignatureElf, 4);
            outPut(m.buildId, m.buildIdLength);
        }
    }

    outAt(memoryListRva);
    outPut(&rangeCount, 4);
    for (uint32_t i = 0; i < count; ++i) {
        const ThreadLayout &l = g_layout[i];
        if (!l.stackSize)
            continue;
        const MemoryDescriptor range{l.stackStart, {uint32_t(l.stackSize), l.stackRva}};
        outPut(&range, sizeof(range));
    }

    outAt(miscRva);
    MiscInfo misc{};
    misc.sizeOfInfo = sizeof(MiscInfo);
    misc.flags1 = 1; // process id is valid
    misc.processId = uint32_t(pid);
    outPut(&misc, sizeof(misc));

    outAt(mapsRva);
    outPut(g_maps, g_mapsLength);

    for (uint32_t i = 0; i < count; ++i) {
        const ThreadLayout &l = g_layout[i];
        if (!l.stackSize)
            continue;
        outAt(l.stackRva);
        outMemory(l.stackStart, l.stackSize);
    }
    outFlush();
    if (g_memFd >= 0)
        syscall(SYS_close, g_memFd);
    g_memFd = -1;
    return g_out.ok;
}

} // namespace MinidumpWriter
