#pragma once

#include <QString>

#include <sys/types.h>

// A user of this machine that a program may be started for, with what the
// start needs to know of the user's desktop session.
struct SessionUser
{
    uid_t uid = uid_t(-1);
    gid_t gid = gid_t(-1);
    QString name;
    QString home;
    QString shell;
    QString display;    // X display of the session, empty when unknown
    QString runtimeDir; // XDG_RUNTIME_DIR, empty when the folder is missing
    QString busAddress; // the session bus, empty when its socket is missing

    bool isValid() const { return uid != uid_t(-1) && !name.isEmpty(); }

    // The account of uid from the password database; invalid when unknown.
    static SessionUser fromUid(uid_t uid);

    // The user on whose behalf this program runs: the caller of pkexec
    // (PKEXEC_UID), else the user of the active session on seat0. Invalid
    // (and logged) when there is neither, and never root.
    static SessionUser toStartFor();
    // The user of the active session on seat0 (sd-login); invalid when the
    // seat has no active session or it belongs to root.
    static SessionUser activeSeatUser();
};
