#pragma once

#include <QString>
#include <QStringList>

// A network namespace made by a test (ip netns add), removed again by the
// destructor. enter() moves the calling thread into it: sockets the thread
// opens afterwards belong to it, sockets opened before keep their own.
class TestNetNamespace
{
public:
    explicit TestNetNamespace(const QString &tag);
    ~TestNetNamespace();

    // False with a reason when namespaces are refused here.
    bool create(QString *why);
    // ip -n <name> <args...>; false with the command's output on failure.
    bool ip(const QStringList &args, QString *error = nullptr);
    bool enter();
    // Back to the namespace the thread had before its first enter().
    static bool leave();

    QString name() const { return m_name; }

private:
    QString m_name;
    bool m_created = false;
};
