#pragma once

#include "TabletAnswers.h"

#include <QObject>
#include <QSet>

#include <functional>

class TabletHttp;

// How the tablets take part in data distribution: told where the teacher's
// files are ("file"/"send" with an address), each tablet reads the list
// there and fetches every file over HTTP, then says what it received.
class TabletFiles : public QObject
{
    Q_OBJECT
public:
    TabletFiles(TabletHttp *http, QObject *parent = nullptr);

    // How many tablets are in the lesson: all of them received the files once so many did.
    void setClassSize(const std::function<int()> &size) { m_classSize = size; }
    // A message of data distribution for this tablet; false when it is none.
    bool handle(const TabletAnswers::Tablet &tablet, const QString &type, const QString &action, const QJsonObject &data);

private:
    void fetch(const TabletAnswers::Tablet &tablet, const QString &list);
    void received(const TabletAnswers::Tablet &tablet, const QString &list, int files, qint64 bytes);

    TabletHttp *m_http;
    std::function<int()> m_classSize;
    QString m_running;        // the distribution that runs: its lesson, "" when none
    QSet<QString> m_seen;     // tablet + address: a retained notice is taken once
    QSet<QString> m_received; // tablets that have the files of the address m_list
    QString m_list;
};
