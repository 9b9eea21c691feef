#pragma once

#include <QPointer>
#include <QString>
#include <QStringList>

#include "LessonRig.h"

#include "ToolBar.h"

// A lesson with its floating toolbar, as main runs it: LessonRig's peers,
// the lesson begun through the sessions, the toolbar built and shown at the
// right edge. The exit code of the lesson is read from the application's own
// event loop, which QCoreApplication::exit ends.
class ToolBarRig : public QObject
{
    Q_OBJECT
public:
    // Starts the peers; the local classroom server answers on :80 of the
    // same address once discover() found it.
    bool start(QString *why);
    // Runs the local server discovery (only inside a network namespace).
    bool discover(QString *why);

    // A lesson of a new teacher; mode 0 goes to the local classroom server.
    bool begin(int mode, QString *why, const QStringList &classIds = {QStringLiteral("1")});
    // Deletes the toolbar and ends what is left of the lesson.
    bool end(QString *why);

    // Runs QApplication::exec until the lesson exits; -99 when nothing
    // ended it within timeoutMs.
    int runUntilExit(int timeoutMs = 60000);

    ToolBar *bar() const { return m_bar; }
    QString guid() const { return QStringLiteral("guid-%1").arg(lessonNo); }
    // Finish posts of the current lesson at its classroom service.
    int finishPosts() const;

    LessonRig lesson;
    FakeHttpServer localServer;
    bool localFound = false;
    int lessonNo = 0;
    int mode = 2;
    // The live server that the next lesson's creation names.
    QString liveIp = QStringLiteral("10.2.0.1");

private:
    QPointer<ToolBar> m_bar;
};
