#include "ClassListPhase.h"

#include "AccountConflict.h"
#include "PassState.h"

#include <QDebug>
#include <QEventLoop>
#include <QTimer>

#include "KvAccountMutext.h"

#include <QElapsedTimer>
#if __has_include("KvRoomListMain.h")
#include "KvRoomListMain.h"
#include "PublicUtils.h"
#define PELORIN_HAS_CLASS_LIST 1
#endif

namespace {
void connectGuard(const QString &restartPath)
{
    // The first use creates the guard and connects it to the broker.
    QObject::connect(KvAccountMutext::instance(), &KvAccountMutext::sigAccountMutex, KvAccountMutext::instance(),
                     [restartPath] { AccountConflict::handle(restartPath); });
}

#ifndef PELORIN_HAS_CLASS_LIST
// Runs the loop until the guard has announced this login (or could not), at
// most limitMs.
void waitForGuard(QEventLoop *loop, int limitMs)
{
    QElapsedTimer elapsed;
    elapsed.start();
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, loop, [&] {
        const KvAccountMutext *guard = KvAccountMutext::instance();
        const bool gaveUp = guard->state() == MqttClient::Disconnected && elapsed.elapsed() > 1000;
        if (guard->isWatching() || gaveUp || elapsed.elapsed() > limitMs)
            loop->quit();
    });
    poll.start(50);
    loop->exec();
}
#endif
} // namespace

int ClassListPhase::run(PassState &state, bool afterLogin)
{
    if (afterLogin)
        connectGuard(state.restartPath);

#ifdef PELORIN_HAS_CLASS_LIST
    int next = state.status;
    KvRoomListMain window(nullptr);
    QEventLoop *loop = state.loop;
    QObject::connect(&window, &KvRoomListMain::sigClassBegin, loop, [&next, loop] {
        next = ShellStatus::Lesson;
        loop->quit();
    });
    QObject::connect(&window, &KvRoomListMain::sigLogout, loop, [&next, loop] {
        PublicUtils::writeLoginInfo(QString(), QString());
        next = ShellStatus::Login;
        loop->quit();
    });
    window.refresh(afterLogin);
    window.show();
    loop->exec();
    window.close();
    return next;
#else
    // Without a class list the online path stops here; the guard gets a
    // moment to announce this login before the pass ends.
    if (afterLogin)
        waitForGuard(state.loop, 10000);
    qWarning() << "no class list window exists in this build: the pass ends after the online login";
    return ShellStatus::NoClassList;
#endif
}
