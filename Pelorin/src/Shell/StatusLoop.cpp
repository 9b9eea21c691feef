/*
 * Moves between login, class list and lesson by the code each phase returns, kept in the shared
 * PassState so that the phases and the caller see the same value.
 */
#include "StatusLoop.h"

#include "ClassListPhase.h"
#include "LessonPhase.h"
#include "LoginPhase.h"
#include "PassState.h"

#include <QDebug>

using namespace ShellStatus;

int StatusLoop::run()
{
    int &status = m_state.status;
    for (;;) {
        if (status == Login)
            status = LoginPhase::run(m_state);
        // These tests follow each other without else, so a login that returns 1002 reaches the
        // class list in the same round.
        if (status == ClassListAfterLogin || status == ClassList)
            status = ClassListPhase::run(m_state, status == ClassListAfterLogin);
        if (status == Lesson || status == ClassList)
            status = LessonPhase::run(m_state);

        switch (status) {
        case ClassList:
            qInfo() << "在线下课啦";
            continue;
        case Login:
            qInfo() << "离线下课啦";
            status = Restart;
            return status;
        case Quit:
            qInfo() << "正常退出客户端";
            return status;
        case ClassListAfterLogin:
            continue;
        default:
            return status;
        }
    }
}
