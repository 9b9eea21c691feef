#pragma once

// Best effort: raises the calling thread's scheduling priority for audio
// capture (a lower nice value). Without the right to do so nothing changes.
void RaiseAudioThreadPriority();
