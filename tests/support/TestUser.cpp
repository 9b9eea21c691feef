/*
 * Creates a throwaway system account with useradd and removes it with userdel when the object
 * goes, which takes root and both tools. Without them the constructor returns before it picks a
 * name, and the destructor does nothing.
 */
#include "TestUser.h"

#include "HangGuard.h"

#include <QDebug>
#include <QProcess>
#include <QStandardPaths>
#include <QStringList>

#include <pwd.h>
#include <unistd.h>

namespace {
QString tool(const char *name)
{
    return QStandardPaths::findExecutable(QLatin1String(name), {"/usr/sbin", "/sbin", "/usr/bin", "/bin"});
}
} // namespace

bool TestUser::canCreate()
{
    return geteuid() == 0 && !tool("useradd").isEmpty() && !tool("userdel").isEmpty();
}

TestUser::TestUser()
{
    if (!canCreate())
        return;
    static int counter = 0;
    // Process 4321 names its first user pelt4321x1; the counter keeps later ones in the same
    // process apart.
    m_name = QStringLiteral("pelt%1x%2").arg(getpid()).arg(++counter);
    QProcess add;
    add.start(tool("useradd"), {"--create-home", "--shell", "/bin/sh", "--user-group", m_name});
    if (!add.waitForFinished(TestSupport::kHangGuardMs) || add.exitCode() != 0) {
        qWarning() << "useradd failed:" << add.readAllStandardError();
        return;
    }
    const passwd *pw = getpwnam(m_name.toLocal8Bit().constData());
    if (!pw)
        return;
    m_uid = pw->pw_uid;
    m_gid = pw->pw_gid;
    m_home = QString::fromLocal8Bit(pw->pw_dir);
    m_shell = QString::fromLocal8Bit(pw->pw_shell);
    m_valid = true;
}

TestUser::~TestUser()
{
    // The name is set before useradd runs, so userdel is tried even after a failed creation.
    if (m_name.isEmpty() || !canCreate())
        return;
    QProcess del;
    del.start(tool("userdel"), {"--remove", "--force", m_name});
    del.waitForFinished(TestSupport::kHangGuardMs);
}

QStringList TestUser::setprivArguments() const
{
    // The closing -- ends setpriv's own options, so the command to run can follow.
    return {QStringLiteral("--reuid=%1").arg(m_uid), QStringLiteral("--regid=%1").arg(m_gid),
            QStringLiteral("--init-groups"), QStringLiteral("--")};
}
