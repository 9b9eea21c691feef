#pragma once

#include <atomic>

// A fence split in two: the side that runs for every log line pays only a
// compiler barrier, the rare side (the writer going to sleep, shutdown) makes
// every thread of the process pass a full barrier with membarrier(2). Where
// the kernel refuses that, both sides use a full fence.
namespace AsymmetricFence {

// Sets up the heavy side; call before the first light() that counts.
void init();

extern std::atomic<bool> g_heavyAvailable;

inline void light()
{
    if (g_heavyAvailable.load(std::memory_order_relaxed))
        std::atomic_signal_fence(std::memory_order_seq_cst);
    else
        std::atomic_thread_fence(std::memory_order_seq_cst);
}

void heavy();

} // namespace AsymmetricFence
