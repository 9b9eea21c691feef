#include "ClassListPhase.h"

#include "AccountConflict.h"
#include "PassState.h"

#include <QDebug>
#include <QEventLoop>
#include <QTimer>

#if __has_include("KvAccountMutext.h")
#include "KvAccountMutext.h"
#define PELORIN_HAS_ACCOUNT_GUARD 1
#endif
#if __has_include("KvRoomListMain.h")
#include "KvRoomListMain.h"
#include "PublicUtils.h"
#define PELORIN_HAS_CLASS_LIST 1
#endif

namespace {
void connectGuard(const QString &restartPath)
{
#ifdef PELORIN_HAS_ACCOUNT_GUARD
    // The first use creates the guard and connects it to the broker.
    QObject::connect(KvAccountMutext::instance(), &KvAccountMutext::sigAccountMutex, KvAccountMutext::instance(),
                     [restartPath] { AccountConflict::handle(restartPath); });
#else
    Q_UNUSED(restartPath);
    qWarning() << "this build has no account guard";
#endif
}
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
    qWarning() << "no class list window exists in this build: the pass ends after the online login";
    QTimer::singleShot(2000, state.loop, &QEventLoop::quit);
    state.loop->exec();
    return ShellStatus::NoClassList;
#endif
}
