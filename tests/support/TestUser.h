#pragma once

#include <QString>

#include <sys/types.h>

// A throw-away account made with useradd and removed (with its home) by
// userdel when the object goes. Needs root; isValid() tells whether it
// exists.
class TestUser
{
public:
    TestUser();
    ~TestUser();
    TestUser(const TestUser &) = delete;
    TestUser &operator=(const TestUser &) = delete;

    // Root, with useradd and userdel on the machine.
    static bool canCreate();

    bool isValid() const { return m_valid; }
    QString name() const { return m_name; }
    uid_t uid() const { return m_uid; }
    gid_t gid() const { return m_gid; }
    QString home() const { return m_home; }
    QString shell() const { return m_shell; }
    // setpriv arguments that run a command as this user (ids and groups).
    QStringList setprivArguments() const;

private:
    QString m_name;
    uid_t m_uid = uid_t(-1);
    gid_t m_gid = gid_t(-1);
    QString m_home;
    QString m_shell;
    bool m_valid = false;
};
