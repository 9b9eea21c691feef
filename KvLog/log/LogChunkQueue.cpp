#include "LogChunkQueue.h"

#include "LogLineFormat.h"

#include <QDeadlineTimer>

#include <cstdio>
#include <cstring>
#include <new>

namespace {
// Room for the line that reports dropped lines.
constexpr int kNoticeBytes = 160;
} // namespace

// The calling thread's slot in the one queue it logs to. The strong reference
// keeps the queue alive until the thread has handed its last chunk over, even
// when the writer is gone first.
struct LogChunkQueue::Lease
{
    std::shared_ptr<LogChunkQueue> queue;
    ThreadSlot *slot = nullptr;
    ~Lease();
};

namespace {
thread_local LogChunkQueue::Lease t_lease;
// Set once the lease above is destroyed: lines that a thread emits while it
// ends go through the queue's lock instead.
thread_local bool t_leaseGone = false;
} // namespace

thread_local LogChunkQueue *LogChunkQueue::t_owner = nullptr;
thread_local LogChunkQueue::ThreadSlot *LogChunkQueue::t_slot = nullptr;

LogChunkQueue::Lease::~Lease()
{
    t_owner = nullptr;
    t_slot = nullptr;
    if (queue)
        queue->releaseSlot(slot);
    t_leaseGone = true;
}

LogChunkQueue::LogChunkQueue(qint64 limitBytes, int fullWaitMs)
    : m_limitBytes(qMax<qint64>(limitBytes, kChunkBytes))
    , m_fullWaitMs(qMax(0, fullWaitMs))
{
    AsymmetricFence::init();
}

LogChunkQueue::~LogChunkQueue()
{
    auto freeList = [](Chunk *c) {
        while (c) {
            Chunk *next = c->next;
            ::operator delete(c);
            c = next;
        }
    };
    freeList(m_queueHead);
    freeList(m_free);
    for (const auto &slot : m_slots)
        ::operator delete(slot->chunk.exchange(nullptr));
}

LogChunkQueue::ThreadSlot *LogChunkQueue::leaseSlot()
{
    if (t_leaseGone)
        return nullptr;
    std::shared_ptr<LogChunkQueue> self = weak_from_this().lock();
    if (!self)
        return nullptr; // not owned by a shared pointer: every line takes the lock
    if (t_lease.queue) {
        t_owner = nullptr;
        t_lease.queue->releaseSlot(t_lease.slot);
    }
    ThreadSlot *slot = nullptr;
    {
        QMutexLocker locker(&m_mutex);
        for (const auto &s : m_slots) {
            if (!s->leased) {
                slot = s.get();
                break;
            }
        }
        if (!slot) {
            m_slots.push_back(std::make_unique<ThreadSlot>());
            slot = m_slots.back().get();
        }
        slot->leased = true;
        ++m_leasedSlots;
    }
    t_lease.queue = std::move(self);
    t_lease.slot = slot;
    t_owner = this;
    t_slot = slot;
    return slot;
}

void LogChunkQueue::releaseSlot(ThreadSlot *slot)
{
    {
        QMutexLocker locker(&m_mutex);
        if (Chunk *chunk = slot->chunk.exchange(nullptr)) {
            // The writer may be writing its published part right now: only
            // the writer recycles it, from the queue.
            pushLocked(chunk);
        }
        slot->leased = false;
        --m_leasedSlots;
    }
    AsymmetricFence::light();
    wakeWriter();
}

LogChunkQueue::Chunk *LogChunkQueue::refill(ThreadSlot *slot, int maxBytes)
{
    QMutexLocker locker(&m_mutex);
    if (slot) {
        if (Chunk *old = slot->chunk.exchange(nullptr)) {
            pushLocked(old);
            // Half the queue waiting for the disk: the writer should not nap.
            if (m_allocatedBytes - m_freeBytes > limitLocked() / 2)
                wakeWriter(true);
        }
    }
    const qint64 dropped = m_dropped.exchange(0);
    Chunk *chunk = obtainLocked(maxBytes + (dropped ? kNoticeBytes : 0));
    if (!chunk) {
        m_dropped.fetch_add(dropped + 1);
        m_droppedTotal.fetch_add(1, std::memory_order_relaxed);
        return nullptr;
    }
    if (dropped)
        chunk->used.store(int(writeDropNotice(chunk->data(), dropped) - chunk->data()),
                          std::memory_order_relaxed);
    // Set under the lock, so that the writer sees a thread's chunks in order.
    if (slot)
        slot->chunk.store(chunk);
    return chunk;
}

qint64 LogChunkQueue::limitLocked() const
{
    // Every thread that logs holds a chunk: many threads get room beyond that.
    return qMax(m_limitBytes, qint64(m_leasedSlots) * 2 * kChunkBytes);
}

LogChunkQueue::Chunk *LogChunkQueue::obtainLocked(int maxBytes)
{
    const qint64 size = qMax<qint64>(maxBytes, kChunkBytes);
    if (size > limitLocked())
        return nullptr; // a line larger than the whole queue never fits
    QDeadlineTimer deadline(m_fullWaitMs);
    for (;;) {
        if (size == kChunkBytes && m_free) {
            Chunk *chunk = m_free;
            m_free = chunk->next;
            m_freeBytes -= chunk->capacity;
            chunk->next = nullptr;
            return chunk;
        }
        // An unusually long line gets a chunk of its own size; pooled
        // chunks make room for it.
        while (m_allocatedBytes + size > limitLocked() && m_free) {
            Chunk *spare = m_free;
            m_free = spare->next;
            m_freeBytes -= spare->capacity;
            m_allocatedBytes -= spare->capacity;
            ::operator delete(spare);
        }
        if (m_allocatedBytes + size <= limitLocked()) {
            void *memory = ::operator new(sizeof(Chunk) + size_t(size), std::nothrow);
            if (!memory)
                return nullptr;
            Chunk *chunk = new (memory) Chunk;
            chunk->capacity = int(size);
            m_allocatedBytes += size;
            return chunk;
        }
        if (m_dropping || m_closed || deadline.hasExpired()) {
            m_dropping = !m_closed;
            return nullptr;
        }
        wakeWriter(true);
        ++m_spaceWaiters;
        const quint64 recycled = m_recycled;
        m_spaceFreed.wait(&m_mutex, deadline);
        --m_spaceWaiters;
        // Lines are dropped only when the writer is stuck, not while it keeps
        // giving chunks back that other callers take first.
        if (m_recycled != recycled)
            deadline = QDeadlineTimer(m_fullWaitMs);
    }
}

void LogChunkQueue::pushLocked(Chunk *chunk)
{
    chunk->next = nullptr;
    if (m_queueTail)
        m_queueTail->next = chunk;
    else
        m_queueHead = chunk;
    m_queueTail = chunk;
}

void LogChunkQueue::freeChunkLocked(Chunk *chunk)
{
    chunk->written = 0;
    chunk->used.store(0, std::memory_order_relaxed);
    if (chunk->capacity == kChunkBytes) {
        chunk->next = m_free;
        m_free = chunk;
        m_freeBytes += chunk->capacity;
    } else {
        m_allocatedBytes -= chunk->capacity;
        ::operator delete(chunk);
    }
}

char *LogChunkQueue::writeDropNotice(char *out, qint64 dropped)
{
    out = LogLineFormat::putTag(out, QtWarningMsg);
    *out++ = '[';
    out = LogLineFormat::putCurrentStamp(out);
    static const char kMiddle[] = "][][0][]";
    std::memcpy(out, kMiddle, sizeof(kMiddle) - 1);
    out += sizeof(kMiddle) - 1;
    out += std::snprintf(out, kNoticeBytes - 48, "log queue was full: %lld lines dropped\r\n",
                         static_cast<long long>(dropped));
    return out;
}

bool LogChunkQueue::take(Chunk **queued, std::vector<Chunk *> *current, int lockTimeoutMs)
{
    *queued = nullptr;
    current->clear();
    if (lockTimeoutMs < 0)
        m_mutex.lock();
    else if (!m_mutex.tryLock(lockTimeoutMs))
        return false;
    // Both under the lock: a thread's current chunk was set after its earlier
    // chunks were queued, so they are all in the list taken here.
    *queued = m_queueHead;
    m_queueHead = m_queueTail = nullptr;
    for (const auto &slot : m_slots)
        if (Chunk *chunk = slot->chunk.load(std::memory_order_relaxed))
            current->push_back(chunk);
    m_mutex.unlock();
    return true;
}

void LogChunkQueue::recycle(Chunk *head)
{
    if (!head)
        return;
    QMutexLocker locker(&m_mutex);
    while (head) {
        Chunk *next = head->next;
        freeChunkLocked(head);
        head = next;
    }
    m_dropping = false;
    ++m_recycled;
    if (m_spaceWaiters > 0)
        m_spaceFreed.wakeAll();
}

bool LogChunkQueue::hasPending()
{
    QMutexLocker locker(&m_mutex);
    if (m_queueHead)
        return true;
    for (const auto &slot : m_slots) {
        Chunk *chunk = slot->chunk.load(std::memory_order_relaxed);
        if (chunk && chunk->used.load(std::memory_order_acquire) > chunk->written)
            return true;
    }
    return false;
}

void LogChunkQueue::close()
{
    QMutexLocker locker(&m_mutex);
    m_closed = true;
    m_spaceFreed.wakeAll();
}

void LogChunkQueue::wakeWriter(bool alsoNapping)
{
    int state = m_writerState.load(std::memory_order_seq_cst);
    if (state != Sleeping && !(alsoNapping && state == Napping))
        return;
    if (!m_writerState.compare_exchange_strong(state, Waking))
        return; // someone else wakes it, or it woke itself
    QMutexLocker locker(&m_wakeMutex);
    m_wake.wakeAll();
}
