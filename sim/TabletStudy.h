#pragma once

#include "TabletAnswers.h"

#include <QObject>
#include <QSet>
#include <QTemporaryDir>

class TabletHttp;

// How the tablets take part in a group study: when the teacher sends the
// themes ("study"/"start" with an address) each tablet reads its group's
// themes there (and fetches their attachments), and two of every three members hand in an answer to each:
// a text and a picture, uploaded to the classroom server, then the answer
// and a "study"/"submit" notice. Nothing more is handed in once the
// teacher stops the discussion.
class TabletStudy : public QObject
{
    Q_OBJECT
public:
    TabletStudy(TabletHttp *http, QObject *parent = nullptr);

    // A message of the group study for this tablet; false when it is none.
    bool handle(const TabletAnswers::Tablet &tablet, const QString &teacher, const QString &type,
                const QString &action, const QJsonObject &data);

private:
    void answer(const TabletAnswers::Tablet &tablet, const QString &teacher, const QString &study,
                const QUrl &server, int group, const QJsonObject &theme);
    void handIn(const TabletAnswers::Tablet &tablet, const QString &teacher, const QString &study,
                const QUrl &server, int group, int theme, const QString &picture);
    void settled();

    TabletHttp *m_http;
    QTemporaryDir m_dir;
    QString m_study;      // the study that runs
    QSet<QString> m_seen; // tablet + study: a retained start is taken once
    int m_pending = 0;    // tablets still reading their themes
    int m_planned = 0;
    int m_done = 0;
    bool m_allSaid = false;
    qint64 m_runStamp = 0;
};
