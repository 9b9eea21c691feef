#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QTimer>
#include <QTranslator>

#include <atomic>
#include <functional>
#include <memory>

#include "FakeTablet.h"
#include "ToolBarRig.h"

class BroadcastTip;
class IconToolButton;
class ToolBarHelper;

// A lesson with its toolbar (ToolBarRig), the teacher's tablet listening on
// the broadcast topic, the activity routes of the classroom service, the
// program's log, and answers for the stop's confirmation.
class BroadcastRig : public QObject
{
    Q_OBJECT
public:
    // As the start-up sets up the process; false with why when a peer fails.
    bool initProcess(QString *why);
    // A lesson of a new teacher whose creation names liveIp as live server.
    bool begin(int mode, const QString &liveIp, QString *why);
    // Ends the lesson and whatever the case left.
    bool end(QString *why);

    ToolBarHelper *helper() const;
    IconToolButton *button() const;
    BroadcastTip *tip() const;
    void clickTool() const;

    QString teacher;
    QString broadcastTopic() const { return QStringLiteral("/edu/scr/screen/broadcast/") + teacher; }
    // The teacher's tablet, subscribed to the broadcast topic.
    std::unique_ptr<FakeTablet> pad;
    // A new tablet subscribed to the broadcast topic (it gets the retained message).
    std::unique_ptr<FakeTablet> subscriber(const QString &uuid);
    // The program's (sent as the teacher) "pcbroadcast" messages of action that tablet got.
    QList<FakeTablet::Message> received(const FakeTablet &tablet, const QString &action) const;
    // The teacher's tablet asks for a start or an end.
    bool padRequest(const QString &action, const QString &lesson = QString(),
                    const QString &source = QStringLiteral("pad"));

    // A marker through the broker both ways: once the teacher's tablet and
    // the program have it, what either sent before it has arrived and the
    // program has acted on the tablet's earlier requests.
    bool flush();

    // Posts of the activity record at the classroom service.
    int activityBegins() const;
    int activityEnds() const;

    // Answers the next stop confirmation: accept or reject; run, when given,
    // while it is open (before the answer).
    void answerConfirmation(bool accept, std::function<void()> whileOpen = {});
    int confirmationsSeen = 0;

    // The program's log since the case began.
    static QStringList &log();
    static int logged(const QString &text);
    // Sets flag (from whichever thread logs) once a line holds text.
    static void watchFor(const QString &text, std::atomic<bool> *flag);

    ToolBarRig rig;

private:
    QTemporaryDir m_dir;
    QTranslator m_translator;
    QTimer m_answerer;
};
