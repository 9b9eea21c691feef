/*
 * Turns the registers and memory of a process into one minidump file in a single forward pass.
 * prepare stores system and CPU facts in g_prepared ahead of time; write then opens the
 * ProcessImage tables, computes the offset of every record, and emits the records in that same
 * order through g_out. Since the directory comes near the start and the output never seeks back,
 * sizes must be final before the first byte goes out. g_out, g_layout, g_context and the module
 * arrays are shared statics, so two calls of write must not overlap.
 */
#include "MinidumpWriter.h"

#include "MinidumpFormat.h"
#include "ProcessImage.h"

#include <cpuid.h>
#include <sys/syscall.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <ctime>

namespace {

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

using namespace MinidumpFormat;

constexpr int kMaxModules = ProcessImage::kMaxModules;
constexpr uint64_t kMaxStackTotal = 1024ull * 1024 * 1024;
constexpr size_t kOutCapacity = 64 * 1024;

// ---- raw system calls: the sanitizers' interceptors must not see these,
// since the stack being copied holds poisoned red zones ----

long sysWrite(int fd, const void *buf, size_t len)
{
    return syscall(SYS_write, fd, buf, len);
}

// Keeps calling until every byte is out, since the kernel may take less than asked: with 10 bytes
// and a result of 4, the next call starts at p + 4 with 6 left. An interrupted call is repeated; a
// result of 0 counts as failure, as the loop might otherwise never end.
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

// UTF-16 length of a UTF-8 text, or writes it when out is given.
uint32_t utf8ToUtf16(const char *s, uint32_t len, uint16_t *out)
{
    // Each code point uses up at least as many bytes as it yields units, so units never exceeds
    // len. Callers run this first with out null to size the string, then again to fill it; both
    // runs must take the same branches.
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
            // A cut or broken sequence becomes one U+FFFD; i stays on the offending byte, so that
            // byte is read again as a new start.
            if (i >= len || (uint8_t(s[i]) & 0xc0) != 0x80) {
                cp = 0xfffd;
                break;
            }
            cp = (cp << 6) | (uint8_t(s[i]) & 0x3f);
            ++i;
        }
        // Values past 16 bits need a surrogate pair: 0x1f600 less 0x10000 is 0xf600, whose top
        // part 0x3d gives 0xd83d and whose low part 0x200 gives 0xde00.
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

// ---- output with a running file offset ----

struct Out {
    // pos counts every byte accepted, also those still waiting in buf, and so gives the file
    // offset of the next byte, provided fd starts at the beginning of the file. ok falls to false
    // at the first failure and is not raised again until the next write.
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
    // Emptied after a failure too, so outPut finds room and its loop ends; the bytes are dropped
    // while ok stays false.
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

// Moves forward to a planned offset by writing zeros. If output has already passed it, the layout
// and the bytes written disagree, and the dump is marked failed because its directory would point
// to the wrong data.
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
    // Bytes still in the buffer belong before this block, which goes directly to the descriptor.
    outFlush();
    if (ProcessImage::isSelf()) {
        if (g_out.ok)
            g_out.ok = writeAll(g_out.fd, reinterpret_cast<const void *>(address), size_t(size));
    } else {
        uint64_t done = 0;
        while (done < size && g_out.ok) {
            const size_t n = size - done < sizeof(g_copy) ? size_t(size - done) : sizeof(g_copy);
            // A failed read leaves zeros in g_copy, so the block keeps its planned length and the
            // stacks after it keep their offsets.
            ProcessImage::read(address + done, g_copy, n);
            g_out.ok = writeAll(g_out.fd, g_copy, n);
            done += n;
        }
    }
    g_out.pos += uint32_t(size);
}

// Rounds up to a multiple of to, which must be a power of two for the mask to work: align(116, 8)
// is (116 + 7) & ~7 = 120.
uint32_t align(uint32_t value, uint32_t to)
{
    return (value + to - 1) & ~(to - 1);
}

// A length field, the text and a two-byte terminator: 3 units take 4 + 6 + 2 = 12 bytes. This must
// agree with what outString writes, since all later offsets are built on it.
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
    // Pieces end between code points because a sequence split in two would come out as replacement
    // characters and no longer match units. For valid text, 120 bytes give at most 120 units, well
    // within chunk.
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

// Clears the whole record first, as the debug registers, home slots and vector area have no source
// in ThreadRegisters and go out as zeros.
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
    // Both sides use the processor's FXSAVE layout, so the block is copied unchanged; mxcsr lies
    // inside it and is also given in its own field.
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
uint32_t g_nameUnits[kMaxModules]; // UTF-16 code units of each module's path
Context g_context;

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
        // A release such as 5.15.0-91-generic gives 5, 15 and 0; the dash ends the scan, so later
        // digits are not added to the build number.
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
        // Extended fields count only for certain base families. With eax 0x906ea the family is 6,
        // the model 0xe becomes 0x9e with the upper digit 9, and the stepping is 0xa, so
        // cpuRevision is 0x9e0a.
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
    // Several selectors share this value in 16-bit steps: cs lowest, then gs, then fs. A value of
    // 0x33 gives cs 0x33 and zero for the other two.
    const uint64_t csgsfs = uint64_t(g[REG_CSGSFS]);
    r.cs = csgsfs & 0xffff;
    r.gs = (csgsfs >> 16) & 0xffff;
    r.fs = (csgsfs >> 32) & 0xffff;
    // Without a saved floating-point state the zeros from memset remain.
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
    // Fills the tables behind moduleCount, module, mapsText and findStack; calling those earlier
    // would return the data of a previous process or none.
    ProcessImage::open(pid);
    const int moduleCountInt = ProcessImage::moduleCount();
    size_t mapsLength = 0;
    const char *maps = ProcessImage::mapsText(&mapsLength);

    // Layout first, then one pass of output in file order.
    constexpr uint32_t kStreams = 7;
    uint32_t csdLength = 0;
    while (g_prepared.csdVersion[csdLength])
        ++csdLength;
    const uint32_t csdUnits = utf8ToUtf16(g_prepared.csdVersion, csdLength, nullptr);
    const uint32_t count = uint32_t(threadCount);

    // Header and seven directory entries take 32 + 84 = 116 bytes, so the system information
    // starts at 120 and its text, directly after the 56-byte record, at 176.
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
    const uint32_t moduleListSize = 4 + uint32_t(moduleCountInt) * sizeof(Module);
    rva = moduleListRva + moduleListSize;
    for (int i = 0; i < moduleCountInt; ++i) {
        const ProcessImage::Module &m = ProcessImage::module(i);
        // Units are kept so that the name is not measured again on output. The id record gets an
        // offset even when it has no bytes, and then adds nothing to rva.
        g_nameUnits[i] = utf8ToUtf16(m.path, m.pathLength, nullptr);
        g_nameRva[i] = align(rva, 4);
        rva = g_nameRva[i] + stringSize(g_nameUnits[i]);
        g_cvRva[i] = align(rva, 4);
        rva = g_cvRva[i] + (m.buildIdLength ? 4 + m.buildIdLength : 0);
    }
    const uint32_t memoryListRva = align(rva, 8);
    // Stacks that could be found, within a total that keeps every offset of
    // the file in 32 bits.
    uint32_t rangeCount = 0;
    uint64_t stackTotal = 0;
    for (uint32_t i = 0; i < count; ++i) {
        ThreadLayout &l = g_layout[i];
        ProcessImage::findStack(threads[i].regs.rsp, &l.stackStart, &l.stackSize);
        // A stack over the total is dropped, not the thread: its registers still go into the dump.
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
    rva = mapsRva + uint32_t(mapsLength);
    // The sum runs in 64 bits and each start is rounded up to 16: an end of 1001 puts the next
    // stack at 1008.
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
        {LinuxMapsStream, {uint32_t(mapsLength), mapsRva}},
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
    // A positive si_code marks a signal raised by the kernel. A SIGSEGV sent with kill has code 0
    // and no address in si_addr, so the instruction pointer is recorded.
    exception.exceptionRecord.exceptionAddress =
        (info && fault && info->si_code > 0) ? reinterpret_cast<uint64_t>(info->si_addr)
                                             : crashed.regs.rip;
    // Shares the thread's entry in the context array instead of storing a copy: for index 2 it
    // points 2464 bytes past contextRva.
    exception.threadContext = {sizeof(Context), uint32_t(contextRva + uint32_t(crashing) * sizeof(Context))};
    outPut(&exception, sizeof(exception));

    outAt(threadListRva);
    outPut(&count, 4);
    for (uint32_t i = 0; i < count; ++i) {
        const ThreadLayout &l = g_layout[i];
        Thread thread{};
        thread.threadId = uint32_t(threads[i].tid);
        thread.stack.start = l.stackStart;
        // Points at the same bytes as the entry in the memory list, so each stack is stored once.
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
    const uint32_t moduleCount = uint32_t(moduleCountInt);
    outPut(&moduleCount, 4);
    for (int i = 0; i < moduleCountInt; ++i) {
        const ProcessImage::Module &m = ProcessImage::module(i);
        Module record{};
        record.baseOfImage = m.base;
        record.sizeOfImage = uint32_t(m.end - m.base);
        record.moduleNameRva = g_nameRva[i];
        // Without a build id the record stays zero, with no size and no offset. A 20-byte id gives
        // a size of 24 together with its signature.
        if (m.buildIdLength)
            record.cvRecord = {4 + m.buildIdLength, g_cvRva[i]};
        outPut(&record, sizeof(record));
    }
    for (int i = 0; i < moduleCountInt; ++i) {
        const ProcessImage::Module &m = ProcessImage::module(i);
        outAt(g_nameRva[i]);
        outString(m.path, m.pathLength, g_nameUnits[i]);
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
        // Same test as the one that counted rangeCount; if they differed, the count in front would
        // not match the entries.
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
    outPut(maps, mapsLength);

    for (uint32_t i = 0; i < count; ++i) {
        const ThreadLayout &l = g_layout[i];
        if (!l.stackSize)
            continue;
        outAt(l.stackRva);
        outMemory(l.stackStart, l.stackSize);
    }
    // With no stack in the dump, the last streams are still in the buffer here; skipping this
    // would lose them and any write error they cause.
    outFlush();
    ProcessImage::close();
    return g_out.ok;
}

} // namespace MinidumpWriter
