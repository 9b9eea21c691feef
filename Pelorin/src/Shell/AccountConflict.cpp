#include "AccountConflict.h"

#include "AskDlg.h"
#include "PassEnd.h"
#include "ShellStatus.h"

#include <QDebug>

QString AccountConflict::text()
{
    return QStringLiteral("您的账号已在其他地方登录，请重新登录");
}

void AccountConflict::handle(const QString &restartPath)
{
    qInfo() << "account used on another machine: restart";
    {
        AskDlg dlg(nullptr);
        // Above every other window. Not as a tool tip: on X11 that is a window
        // without focus that Qt hides on a click, and exec() would never return.
        dlg.setWindowFlags(dlg.windowFlags() | Qt::WindowStaysOnTopHint);
        dlg.setWindowModality(Qt::ApplicationModal);
        dlg.setInfo(text(), QString(), QString());
        dlg.exec(); // any answer restarts
    }
    PassEnd::finish(ShellStatus::Restart, restartPath, false);
}
