#include "MinidumpWriter.h"

#include <cpuid.h>
#include <elf.h>
#include <fcntl.h>
#include <sys/syscall.h>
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

void readMaps()
{
    g_mapsLength = 0;
    const int fd = int(syscall(SYS_openat, AT_FDCWD, "/proc/self/maps", O_RDONLY | O_CLOEXEC));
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
__attribute__((no_sanitize_address)) void readBuildId(ModuleInfo &mod)
{
    mod.buildIdLength = 0;
    if (!isReadable(mod.base, sizeof(Elf64_Ehdr)))
        return;
    const auto *ehdr = reinterpret_cast<const Elf64_Ehdr *>(mod.base);
    if (ehdr->e_ident[EI_MAG0] != ELFMAG0 || ehdr->e_ident[EI_MAG1] != ELFMAG1
        || ehdr->e_ident[EI_MAG2] != ELFMAG2 || ehdr->e_ident[EI_MAG3] != ELFMAG3
        || ehdr->e_ident[EI_CLASS] != ELFCLASS64 || ehdr->e_phentsize != sizeof(Elf64_Phdr))
        return;
    const uint64_t phdrAddr = mod.base + ehdr->e_phoff;
    const uint64_t phdrSize = uint64_t(ehdr->e_phnum) * sizeof(Elf64_Phdr);
    if (!isReadable(phdrAddr, phdrSize))
        return;
    const auto *phdrs = reinterpret_cast<const Elf64_Phdr *>(phdrAddr);

    uint64_t firstLoad = ~uint64_t(0);
    for (int i = 0; i < ehdr->e_phnum; ++i)
        if (phdrs[i].p_type == PT_LOAD && phdrs[i].p_vaddr < firstLoad)
            firstLoad = phdrs[i].p_vaddr & ~uint64_t(0xfff);
    if (firstLoad == ~uint64_t(0))
        return;
    const uint64_t bias = mod.base - firstLoad;

    for (int i = 0; i < ehdr->e_phnum; ++i) {
        if (phdrs[i].p_type != PT_NOTE)
            continue;
        const uint64_t start = bias + phdrs[i].p_vaddr;
        const uint64_t size = phdrs[i].p_memsz;
        if (!isReadable(start, size))
            continue;
        uint64_t pos = 0;
        while (pos + sizeof(Elf64_Nhdr) <= size) {
            const auto *note = reinterpret_cast<const Elf64_Nhdr *>(start + pos);
            const uint64_t nameSize = (uint64_t(note->n_namesz) + 3) & ~uint64_t(3);
            const uint64_t descSize = (uint64_t(note->n_descsz) + 3) & ~uint64_t(3);
            const uint64_t next = pos + sizeof(Elf64_Nhdr) + nameSize + descSize;
            if (next > size)
                break;
            const char *name = reinterpret_cast<const char *>(note + 1);
            if (note->n_type == NT_GNU_BUILD_ID && note->n_namesz == 4 && name[0] == 'G'
                && name[1] == 'N' && name[2] == 'U' && name[3] == '\0'
                && note->n_descsz > 0 && note->n_descsz <= sizeof(mod.buildId)) {
                const uint8_t *desc = reinterpret_cast<const uint8_t *>(name + nameSize);
                for (uint32_t k = 0; k < note->n_descsz; ++k)
                    mod.buildId[k] = desc[k];
                mod.buildIdLength = note->n_descsz;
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

// Stack of the crashing thread: from just below the stack pointer (red zone)
// up to the end of its mapping, bounded. After a stack overflow the pointer sits
// below the mapping, so the mapping right above it is taken.
void findStack(uint64_t sp, uint64_t *start, uint64_t *size)
{
    *start = 0;
    *size = 0;
    const uint64_t wanted = sp >= 128 ? sp - 128 : 0;
    for (int i = 0; i < g_mappingCount; ++i) {
        const Mapping &m = g_mappings[i];
        uint64_t lo = 0;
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

// Memory of the process goes straight from its address to the file.
void outMemory(uint64_t address, uint64_t size)
{
    outFlush();
    if (g_out.ok)
        g_out.ok = writeAll(g_out.fd, reinterpret_cast<const void *>(address), size_t(size));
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

void fillContext(Context &c, const ucontext_t *uc)
{
    memset(&c, 0, sizeof(c));
    const greg_t *g = uc->uc_mcontext.gregs;
    c.contextFlags = kContextFull;
    c.rax = uint64_t(g[REG_RAX]);
    c.rcx = uint64_t(g[REG_RCX]);
    c.rdx = uint64_t(g[REG_RDX]);
    c.rbx = uint64_t(g[REG_RBX]);
    c.rsp = uint64_t(g[REG_RSP]);
    c.rbp = uint64_t(g[REG_RBP]);
    c.rsi = uint64_t(g[REG_RSI]);
    c.rdi = uint64_t(g[REG_RDI]);
    c.r8 = uint64_t(g[REG_R8]);
    c.r9 = uint64_t(g[REG_R9]);
    c.r10 = uint64_t(g[REG_R10]);
    c.r11 = uint64_t(g[REG_R11]);
    c.r12 = uint64_t(g[REG_R12]);
    c.r13 = uint64_t(g[REG_R13]);
    c.r14 = uint64_t(g[REG_R14]);
    c.r15 = uint64_t(g[REG_R15]);
    c.rip = uint64_t(g[REG_RIP]);
    c.eFlags = uint32_t(g[REG_EFL]);
    const uint64_t csgsfs = uint64_t(g[REG_CSGSFS]);
    c.segCs = uint16_t(csgsfs & 0xffff);
    c.segGs = uint16_t((csgsfs >> 16) & 0xffff);
    c.segFs = uint16_t((csgsfs >> 32) & 0xffff);
    if (uc->uc_mcontext.fpregs) {
        memcpy(c.fltSave, uc->uc_mcontext.fpregs, sizeof(c.fltSave));
        c.mxCsr = uc->uc_mcontext.fpregs->mxcsr;
    }
}

} // namespace

namespace MinidumpWriter {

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

bool write(int fd, int signo, const siginfo_t *info, const ucontext_t *uc, pid_t tid)
{
    readMaps();
    parseMaps();
    collectModules();

    Context context;
    fillContext(context, uc);
    uint64_t stackStart = 0;
    uint64_t stackSize = 0;
    findStack(context.rsp, &stackStart, &stackSize);

    // Layout first, then one pass of output in file order.
    constexpr uint32_t kStreams = 7;
    uint32_t csdLength = 0;
    while (g_prepared.csdVersion[csdLength])
        ++csdLength;
    const uint32_t csdUnits = utf8ToUtf16(g_prepared.csdVersion, csdLength, nullptr);

    uint32_t rva = sizeof(Header) + kStreams * sizeof(Directory);
    const uint32_t sysInfoRva = align(rva, 8);
    const uint32_t csdRva = sysInfoRva + sizeof(SystemInfo);
    rva = csdRva + stringSize(csdUnits);
    const uint32_t exceptionRva = align(rva, 8);
    rva = exceptionRva + sizeof(ExceptionStreamRecord);
    const uint32_t threadListRva = align(rva, 8);
    rva = threadListRva + 4 + sizeof(Thread);
    const uint32_t contextRva = align(rva, 16);
    rva = contextRva + sizeof(Context);
    const uint32_t moduleListRva = align(rva, 8);
    const uint32_t moduleListSize = 4 + uint32_t(g_moduleCount) * sizeof(Module);
    rva = moduleListRva + moduleListSize;
    uint32_t nameRva[kMaxModules];
    uint32_t cvRva[kMaxModules];
    for (int i = 0; i < g_moduleCount; ++i) {
        nameRva[i] = align(rva, 4);
        rva = nameRva[i] + stringSize(g_modules[i].nameUnits);
        cvRva[i] = align(rva, 4);
        rva = cvRva[i] + (g_modules[i].buildIdLength ? 4 + g_modules[i].buildIdLength : 0);
    }
    const uint32_t memoryListRva = align(rva, 8);
    rva = memoryListRva + 4 + sizeof(MemoryDescriptor);
    const uint32_t miscRva = align(rva, 8);
    rva = miscRva + sizeof(MiscInfo);
    const uint32_t mapsRva = align(rva, 8);
    rva = mapsRva + uint32_t(g_mapsLength);
    const uint32_t stackRva = align(rva, 16);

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
        {ThreadListStream, {4 + sizeof(Thread), threadListRva}},
        {ModuleListStream, {moduleListSize, moduleListRva}},
        {MemoryListStream, {4 + sizeof(MemoryDescriptor), memoryListRva}},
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

    outAt(exceptionRva);
    ExceptionStreamRecord exception{};
    exception.threadId = uint32_t(tid);
    exception.exceptionRecord.exceptionCode = uint32_t(signo);
    exception.exceptionRecord.exceptionFlags = uint32_t(info ? info->si_code : 0);
    // Faults carry the address that was touched; raised signals have none.
    const bool fault = signo == SIGSEGV || signo == SIGBUS || signo == SIGILL || signo == SIGFPE;
    exception.exceptionRecord.exceptionAddress =
        (info && fault && info->si_code > 0) ? reinterpret_cast<uint64_t>(info->si_addr)
                                             : context.rip;
    exception.threadContext = {sizeof(Context), contextRva};
    outPut(&exception, sizeof(exception));

    outAt(threadListRva);
    const uint32_t threadCount = 1;
    outPut(&threadCount, 4);
    Thread thread{};
    thread.threadId = uint32_t(tid);
    thread.stack.start = stackStart;
    thread.stack.memory = {uint32_t(stackSize), stackSize ? stackRva : 0};
    thread.threadContext = {sizeof(Context), contextRva};
    outPut(&thread, sizeof(thread));

    outAt(contextRva);
    outPut(&context, sizeof(context));

    outAt(moduleListRva);
    const uint32_t moduleCount = uint32_t(g_moduleCount);
    outPut(&moduleCount, 4);
    for (int i = 0; i < g_moduleCount; ++i) {
        const ModuleInfo &m = g_modules[i];
        Module record{};
        record.baseOfImage = m.base;
        record.sizeOfImage = uint32_t(m.end - m.base);
        record.moduleNameRva = nameRva[i];
        if (m.buildIdLength)
            record.cvRecord = {4 + m.buildIdLength, cvRva[i]};
        outPut(&record, sizeof(record));
    }
    for (int i = 0; i < g_moduleCount; ++i) {
        const ModuleInfo &m = g_modules[i];
        const Mapping &mapping = g_mappings[m.mapping];
        outAt(nameRva[i]);
        outString(mapping.path, mapping.pathLength, m.nameUnits);
        outAt(cvRva[i]);
        if (m.buildIdLength) {
            outPut(&kCvSignatureElf, 4);
            outPut(m.buildId, m.buildIdLength);
        }
    }

    outAt(memoryListRva);
    const uint32_t rangeCount = 1;
    outPut(&rangeCount, 4);
    MemoryDescriptor stackRange{stackStart, {uint32_t(stackSize), stackSize ? stackRva : 0}};
    outPut(&stackRange, sizeof(stackRange));

    outAt(miscRva);
    MiscInfo misc{};
    misc.sizeOfInfo = sizeof(MiscInfo);
    misc.flags1 = 1; // process id is valid
    misc.processId = uint32_t(syscall(SYS_getpid));
    outPut(&misc, sizeof(misc));

    outAt(mapsRva);
    outPut(g_maps, g_mapsLength);

    outAt(stackRva);
    if (stackSize)
        outMemory(stackStart, stackSize);
    outFlush();
    return g_out.ok;
}

} // namespace MinidumpWriter
