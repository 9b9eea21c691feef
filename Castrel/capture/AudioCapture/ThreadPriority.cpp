#include "ThreadPriority.h"

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

void RaiseAudioThreadPriority()
{
    const id_t tid = static_cast<id_t>(::syscall(SYS_gettid));
    // Not fatal when refused: the capture waits are bounded either way.
    (void)::setpriority(PRIO_PROCESS, tid, -10);
}
