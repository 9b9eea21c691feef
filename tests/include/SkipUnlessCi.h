#pragma once

#include <QString>
#include <QtTest>

// Skips the current test for a reason the machine gives (no network
// namespaces, no root, a peer program missing). In CI (CI is set), which runs
// as root with every package of scripts/install-deps, such a reason means the
// set-up is broken, and a skip would let a green run hide that the test never
// ran: there it fails instead.
#define SKIP_UNLESS_CI(reason)                                                        \
    do {                                                                              \
        const QString skipReason_ = (reason);                                         \
        if (qEnvironmentVariableIsSet("CI"))                                          \
            QFAIL(qPrintable(QStringLiteral("would skip in CI: ") + skipReason_));    \
        QSKIP(qPrintable(skipReason_));                                               \
    } while (false)
