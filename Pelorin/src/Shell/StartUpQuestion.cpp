/*
 * Runs one modal question and maps its result 1 to true, everything else to false.
 */
#include "StartUpQuestion.h"

#include "AskDlg.h"

QString StartUpQuestion::text()
{
    return QStringLiteral("是否要使用新账号重新登录？");
}

bool StartUpQuestion::askNewAccount()
{
    AskDlg dlg(nullptr);
    dlg.setInfo(text(), QString(), QString());
    dlg.setFixedSize(380, 241);
    return dlg.exec() == 1;
}
