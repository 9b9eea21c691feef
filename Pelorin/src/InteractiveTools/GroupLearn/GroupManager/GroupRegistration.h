#pragma once

#include <QJsonArray>
#include <QObject>
#include <QPointer>

class QWidget;
struct HttpResult;

// Registers the groups of the class-group model as the running activity on
// the classroom server: "createtmp" gives the activity guid, "grouplist" the
// server's ids of the groups. Both answers are judged; a failure is reported
// once and nothing further is asked. Replies arriving after the owner is
// gone are dropped.
class GroupRegistration : public QObject
{
    Q_OBJECT
public:
    explicit GroupRegistration(QObject *parent = nullptr);

    // fixedGroups false: face-to-face groups, sent with an empty class id
    // and their number as cloud id. Success sets the controller's group
    // mode (0 fixed, 1 face-to-face); a failure shows a tip over tipParent.
    void start(bool fixedGroups, QWidget *tipParent);
    bool isRunning() const { return m_running; }
    // Answers still on their way are dropped (the group study ended).
    void cancel();

    static const QString createPath;
    static const QString groupListPath;

signals:
    // The "data" array of the group list; the activity guid is stored in the controller.
    void registered(QJsonArray groupArray);
    void failed();

private:
    void createAnswered(const HttpResult &result);
    void listAnswered(const HttpResult &result);
    void fail(const char *what, const HttpResult &result);

    bool m_running = false;
    int m_generation = 0;
    bool m_fixedGroups = true;
    QPointer<QWidget> m_tipParent;
};
