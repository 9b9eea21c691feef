#pragma once

// How long the rig waits for an event before it calls the wait a hang. A test
// waits for the event it means; this bound only ends a wait that would never
// end, so it is generous enough for a busy machine (a loaded CI runner,
// scripts/test --busy), where an event can come seconds after it would on a
// quiet one.
namespace TestSupport {
constexpr int kHangGuardMs = 30000;
}
