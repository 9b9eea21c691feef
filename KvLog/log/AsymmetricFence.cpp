/*
 * Implements the rare side of the fence pair: init() sets up the kernel's membarrier once and
 * publishes success in g_heavyAvailable, which both sides read to choose their kind of fence.
 */
#include "AsymmetricFence.h"

#include <linux/membarrier.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <mutex>

namespace AsymmetricFence {

std::atomic<bool> g_heavyAvailable{false};

void init()
{
    static std::once_flag once;
    std::call_once(once, [] {
        const long commands = syscall(SYS_membarrier, MEMBARRIER_CMD_QUERY, 0, 0);
        // The flag is set only after registration, without which the kernel refuses the private
        // expedited command.
        if (commands > 0 && (commands & MEMBARRIER_CMD_PRIVATE_EXPEDITED)
            && syscall(SYS_membarrier, MEMBARRIER_CMD_REGISTER_PRIVATE_EXPEDITED, 0, 0) == 0)
            g_heavyAvailable.store(true);
    });
}

void heavy()
{
    // Registered once, it does not fail later.
    if (!g_heavyAvailable.load(std::memory_order_relaxed) || syscall(SYS_membarrier, MEMBARRIER_CMD_PRIVATE_EXPEDITED, 0, 0) != 0)
        std::atomic_thread_fence(std::memory_order_seq_cst);
}

} // namespace AsymmetricFence
