/*
 * Works out which account a program should be started for and collects its login data and session
 * paths. toStartFor() prefers the uid left by pkexec and falls back to the active seat user; both
 * ways go through fromUid(), which leaves the display for its caller to fill in. A default
 * SessionUser stands for "nobody".
 */
#include "SessionUser.h"

#include <QDebug>
#include <QFileInfo>

#include <cstdlib>
#include <pwd.h>
#include <systemd/sd-login.h>
#include <unistd.h>
#include <vector>

namespace {

// Runtime folder and bus of a user, where they exist.
void fillSessionPaths(SessionUser &user)
{
    // For uid 1000 this gives /run/user/1000 and the bus address unix:path=/run/user/1000/bus.
    const QString runtime = QStringLiteral("/run/user/%1").arg(user.uid);
    if (QFileInfo(runtime).isDir())
        user.runtimeDir = runtime;
    const QString bus = runtime + QStringLiteral("/bus");
    if (QFileInfo::exists(bus))
        user.busAddress = QStringLiteral("unix:path=") + bus;
}

} // namespace

SessionUser SessionUser::fromUid(uid_t uid)
{
    SessionUser user;
    // sysconf gives -1 when the system names no size, and 16384 bytes are used then.
    long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(size_t(size > 0 ? size : 16384));
    passwd pw{};
    passwd *result = nullptr;
    // An unknown uid is no error for getpwuid_r: it returns 0 and leaves result null, so both are
    // tested. The strings in pw point into buffer and are copied out below before it goes.
    if (getpwuid_r(uid, &pw, buffer.data(), buffer.size(), &result) != 0 || !result)
        return user;
    user.uid = pw.pw_uid;
    user.gid = pw.pw_gid;
    user.name = QString::fromLocal8Bit(pw.pw_name);
    user.home = QString::fromLocal8Bit(pw.pw_dir);
    user.shell = QString::fromLocal8Bit(pw.pw_shell);
    if (user.shell.isEmpty())
        user.shell = QStringLiteral("/bin/sh");
    fillSessionPaths(user);
    return user;
}

SessionUser SessionUser::activeSeatUser()
{
    char *session = nullptr;
    uid_t uid = uid_t(-1);
    if (sd_seat_get_active("seat0", &session, &uid) < 0 || !session)
        return SessionUser();
    SessionUser user = uid == 0 ? SessionUser() : fromUid(uid);
    char *display = nullptr;
    // A session without an X display makes this call fail, and display stays empty.
    if (user.isValid() && sd_session_get_display(session, &display) >= 0 && display)
        user.display = QString::fromLocal8Bit(display);
    // sd-login hands over both strings as malloc'd memory; free() accepts the null of a display
    // that was not found.
    free(display);
    free(session);
    return user;
}

SessionUser SessionUser::toStartFor()
{
    const QByteArray pkexecUid = qgetenv("PKEXEC_UID");
    if (!pkexecUid.isEmpty()) {
        bool ok = false;
        const uint uid = pkexecUid.toUInt(&ok);
        // A value that is no number, 0 or an unknown uid does not end the search: it is logged and
        // the seat's user is tried.
        if (ok && uid != 0) {
            SessionUser user = fromUid(uid_t(uid));
            if (user.isValid()) {
                // pkexec keeps none of the caller's environment; the
                // elevation passes the display along.
                user.display = QString::fromLocal8Bit(qgetenv("DISPLAY"));
                return user;
            }
        }
        qWarning() << "session user: PKEXEC_UID" << pkexecUid << "names no user to start for";
    }
    SessionUser user = activeSeatUser();
    if (!user.isValid())
        qWarning() << "session user: no active session on seat0; nothing is started";
    return user;
}
