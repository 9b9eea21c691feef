#pragma once

#include "HangGuard.h"

#include <QString>
#include <functional>

// Helpers shared by the tests that talk to real peers on loopback.
namespace TestSupport {

// A loopback address 127.a.b.c (never 127.0.0.1) derived from the process id
// and a per-process counter, so tests running at the same time on this machine
// do not meet on the same address. The address is checked to be bindable and
// free on the ports the program uses (1883, 8081, 9000, 554).
QString uniqueLoopbackAddress();

// Runs the event loop until pred() holds or timeoutMs have passed; returns
// pred()'s last value. Wakes on every event, so no fixed sleeps are involved.
// The default only guards against a hang, long enough for a busy machine.
bool waitUntil(const std::function<bool()> &pred, int timeoutMs = kHangGuardMs);

// Path of the mosquitto broker binary (PATH, /usr/sbin), empty when absent.
QString mosquittoPath();

} // namespace TestSupport
