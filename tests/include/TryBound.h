#pragma once

// Built into every test (a forced include): Qt Test's QTRY_VERIFY and
// QTRY_COMPARE wait for their condition at most 5 s, which a busy machine
// can pass before the event a test waits for arrives. They wait for the
// event they mean; the bound is only against a hang, so it is the rig's
// hang guard, like TestSupport::waitUntil. The _WITH_TIMEOUT forms keep the
// bound their caller gave.
#include "HangGuard.h"

#include <QtTest/qtestcase.h>

#undef QTRY_VERIFY
#define QTRY_VERIFY(expr) QTRY_VERIFY_WITH_TIMEOUT((expr), TestSupport::kHangGuardMs)
#undef QTRY_VERIFY2
#define QTRY_VERIFY2(expr, messageExpression) QTRY_VERIFY2_WITH_TIMEOUT((expr), (messageExpression), TestSupport::kHangGuardMs)
#undef QTRY_COMPARE
#define QTRY_COMPARE(expr, expected) QTRY_COMPARE_WITH_TIMEOUT((expr), (expected), TestSupport::kHangGuardMs)
