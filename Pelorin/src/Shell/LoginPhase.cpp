/*
 * Runs one login on the pass's shared loop and turns the status the window reports into the next
 * phase code. The signal handler leaves the status in state.loginResult, and the switch reads it
 * once the loop has ended.
 */
#include "LoginPhase.h"

#include "PassState.h"

#include "ClassSession.h"
#include "IpMsgUdpHelper.h"
#include "KvSilentUpdateController.h"
#include "PublicUtils.h"

#include <QDebug>
#include <QEventLoop>

#include <memory>

#include "LoginWindow.h"

int LoginPhase::run(PassState &state)
{
    // The search for a local classroom server starts again at every login.
    IpMsgUdpHelper::instance()->start();

    auto window = std::make_unique<LoginWindow>(nullptr);
    // Both conditions are needed: the instance rule must have asked for a command-line login, and
    // there must be exactly two arguments. Otherwise the window is shown for typing.
    if (state.commandLineLoginPending && state.arguments.size() == 2)
        window->autoLogin(state.arguments.at(0), state.arguments.at(1));
    else
        window->show();
    state.commandLineLoginPending = false;

    // The update service is started when missing and sent a newer version.
    KvSilentUpdateController::instance()->checkUpdate(1);

    ClassSession *session = ClassSession::instance();
    if (!session->tipText.isEmpty())
        PublicUtils::showFloatTips(session->tipText, 3000, window.get());

    state.loginResult = 0;
    LoginWindow *w = window.get();
    QEventLoop *loop = state.loop;
    const QMetaObject::Connection c =
        QObject::connect(w, &LoginWindow::sigLoginStatusChanged, loop, [&state, w, loop](LoginStatus value) {
            state.loginResult = int(value);
            // Only 2 keeps the loop running. Other values end it, and one that the switch does not
            // list leads back to the login phase.
            if (state.loginResult == 2)
                w->show(); // a failed attempt: the teacher tries again
            else
                loop->quit();
        });
    loop->exec();
    // The handler holds a raw window pointer and a reference to state, so it is cut off before the
    // window goes.
    QObject::disconnect(c);

    int next = ShellStatus::Login;
    switch (state.loginResult) {
    case 0:
        qInfo() << "登录成功-在线";
        next = ShellStatus::ClassListAfterLogin;
        break;
    case 1:
        qInfo() << "登录成功-离线";
        next = ShellStatus::Lesson;
        break;
    case 3:
        qInfo() << "退出登录";
        next = ShellStatus::Quit;
        break;
    default:
        break;
    }
    // Cleared on the way out so that the next login does not show the same tip again.
    session->tipText = QString();
    return next;
}
