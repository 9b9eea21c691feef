/*
 * Runs the class list window on the pass's shared loop until the window's begin or logout signal
 * chooses the next phase code and quits the loop.
 */
#include "ClassListPhase.h"

#include "AccountConflict.h"
#include "KvAccountMutext.h"
#include "KvRoomListMain.h"
#include "PassState.h"
#include "PublicUtils.h"

#include <QEventLoop>

namespace {
void connectGuard(const QString &restartPath)
{
    // The first use creates the guard and connects it to the broker.
    QObject::connect(KvAccountMutext::instance(), &KvAccountMutext::sigAccountMutex, KvAccountMutext::instance(),
                     [restartPath] { AccountConflict::handle(restartPath); });
}
} // namespace

int ClassListPhase::run(PassState &state, bool afterLogin)
{
    // The connection belongs to the guard, not to this call, so it outlasts the window and still
    // works during the lesson.
    if (afterLogin)
        connectGuard(state.restartPath);

    // Returned unchanged if the loop ends without either signal. It is declared before the window
    // because the lambdas write to it by reference and the window must go first.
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
}
