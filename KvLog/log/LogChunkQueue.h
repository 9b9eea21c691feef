#pragma once

#include "AsymmetricFence.h"

#include <QMutex>
#include <QWaitCondition>

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

// The bytes of log lines on their way from the threads that emit them to the
// writer thread. Every thread formats its lines straight into a chunk of its
// own and publishes how far it is filled, without a lock; the writer writes
// what is published. Full chunks go to the writer in one list under a short
// lock and come back to a bounded pool, so memory never grows with a burst of
// lines and no thread frees what another allocated. When the pool is used up,
// a caller waits briefly for the writer; after that it drops its line and
// counts it, and the next line written says how many were dropped.
class LogChunkQueue : public std::enable_shared_from_this<LogChunkQueue>
{
public:
    struct Chunk
    {
        Chunk *next = nullptr;
        int capacity = 0;
        int written = 0;            // bytes the writer has written (writer only)
        std::atomic<int> used{0};   // bytes the owner has published
        char *data() { return reinterpret_cast<char *>(this + 1); }
    };

    // What the writer is doing; callers wake it only from Sleeping, so a line
    // costs no system call while the writer is busy.
    enum WriterState { Busy, Napping, Sleeping, Waking };

    // A thread's hold on its slot, released when the thread ends.
    struct Lease;

    static constexpr int kChunkBytes = 64 * 1024;
    static constexpr qint64 kDefaultLimitBytes = 4 * 1024 * 1024;
    // How long a caller waits for a writer that gives nothing back before it
    // drops lines: long enough that a writer merely starved of CPU on a busy
    // machine is not taken for one stuck on the disk.
    static constexpr int kDefaultFullWaitMs = 500;

    explicit LogChunkQueue(qint64 limitBytes = kDefaultLimitBytes, int fullWaitMs = kDefaultFullWaitMs);
    ~LogChunkQueue();
    LogChunkQueue(const LogChunkQueue &) = delete;
    LogChunkQueue &operator=(const LogChunkQueue &) = delete;

    // Appends one line of at most maxBytes: fill(out) writes it at out and
    // returns its end. False when the line was dropped (the queue stayed full).
    template <typename Fill>
    bool append(int maxBytes, Fill &&fill);

    // Writer side. take moves the queued chunks out, in order, and lists the
    // threads' current chunks (whose published bytes follow them); false when
    // the lock was not had within lockTimeoutMs (-1: wait). recycle gives
    // written queued chunks back.
    bool take(Chunk **queued, std::vector<Chunk *> *current, int lockTimeoutMs);
    void recycle(Chunk *head);
    bool hasPending();
    // After the writer's last pass: lines from now on are not kept.
    void close();

    std::atomic<int> &writerState() { return m_writerState; }
    QMutex &wakeMutex() { return m_wakeMutex; }
    QWaitCondition &wakeCondition() { return m_wake; }
    // Wakes the writer when it sleeps (or naps, when alsoNapping).
    void wakeWriter(bool alsoNapping = false);

    qint64 droppedSoFar() const { return m_droppedTotal.load(std::memory_order_relaxed); }

private:
    struct ThreadSlot
    {
        std::atomic<Chunk *> chunk{nullptr}; // changed by the owner under the lock
        bool leased = false;
    };

    ThreadSlot *currentSlot() { return t_owner == this ? t_slot : leaseSlot(); }
    ThreadSlot *leaseSlot();
    void releaseSlot(ThreadSlot *slot);

    // The slow path: queues the slot's chunk and gives it one with room for
    // maxBytes (after a drop notice when lines were dropped), or null.
    Chunk *refill(ThreadSlot *slot, int maxBytes);
    Chunk *obtainLocked(int maxBytes);
    void pushLocked(Chunk *chunk);
    void freeChunkLocked(Chunk *chunk);
    qint64 limitLocked() const;
    char *writeDropNotice(char *out, qint64 dropped);

    // The queue the calling thread holds a slot of, and the slot (a copy of
    // its lease, cheap to read on every line).
    static thread_local LogChunkQueue *t_owner;
    static thread_local ThreadSlot *t_slot;

    const qint64 m_limitBytes;
    const int m_fullWaitMs;

    QMutex m_mutex; // guards everything below but the atomics
    Chunk *m_queueHead = nullptr;
    Chunk *m_queueTail = nullptr;
    Chunk *m_free = nullptr;
    qint64 m_allocatedBytes = 0;
    qint64 m_freeBytes = 0; // of those, in the pool
    int m_leasedSlots = 0;
    int m_spaceWaiters = 0;
    quint64 m_recycled = 0; // passes of the writer that gave chunks back
    bool m_dropping = false; // a caller gave up waiting: drop at once until space frees
    bool m_closed = false;
    QWaitCondition m_spaceFreed;
    std::vector<std::unique_ptr<ThreadSlot>> m_slots;

    std::atomic<qint64> m_dropped{0};      // not yet reported in the file
    std::atomic<qint64> m_droppedTotal{0};

    std::atomic<int> m_writerState{Busy};
    QMutex m_wakeMutex;
    QWaitCondition m_wake;
};

template <typename Fill>
bool LogChunkQueue::append(int maxBytes, Fill &&fill)
{
    ThreadSlot *slot = currentSlot();
    Chunk *chunk = slot ? slot->chunk.load(std::memory_order_relaxed) : nullptr;
    int used = chunk ? chunk->used.load(std::memory_order_relaxed) : 0;
    if (!chunk || chunk->capacity - used < maxBytes || m_dropped.load(std::memory_order_relaxed) != 0) {
        chunk = refill(slot, maxBytes);
        if (!chunk)
            return false;
        used = chunk->used.load(std::memory_order_relaxed);
    }
    char *const begin = chunk->data() + used;
    chunk->used.store(used + int(fill(begin) - begin), std::memory_order_release);
    if (!slot) {
        // A thread whose own state is already gone (it is exiting).
        QMutexLocker locker(&m_mutex);
        pushLocked(chunk);
    }
    // Pairs with the writer's heavy fence before its last look: either it
    // sees this line, or this sees it asleep.
    AsymmetricFence::light();
    if (m_writerState.load(std::memory_order_relaxed) == Sleeping)
        wakeWriter();
    return true;
}
