#pragma once

#include <QList>
#include <QSignalSpy>
#include <QString>
#include <QStringList>
#include <QtTest>

#include "FakeHttpServer.h"
#include "FakeTablet.h"
#include "MqttSession.h"
#include "TestSupport.h"

// What the screen-tool tests share: the program's log lines, the activity
// forms a classroom service got, and messages handed to the program by a
// tablet and seen arrive.
namespace RecordWatch {

inline QStringList& log()
{
    static QStringList lines;
    return lines;
}

// Debug lines are not kept while quiet (a flood of messages).
inline bool& quiet()
{
    static bool q = false;
    return q;
}

inline QtMessageHandler& previousHandler()
{
    static QtMessageHandler h = nullptr;
    return h;
}

inline void keepMessage(QtMsgType type, const QMessageLogContext& context, const QString& text)
{
    if (quiet() && type == QtDebugMsg)
        return;
    log() << text;
    if (previousHandler())
        previousHandler()(type, context, text);
}

inline void install()
{
    previousHandler() = qInstallMessageHandler(keepMessage);
}

// The field names of a form body, in order, joined by ",".
inline QString formOrder(const QByteArray& body)
{
    QStringList names;
    for (const QByteArray& pair : body.split('&'))
        names << QString::fromLatin1(pair.left(pair.indexOf('=')));
    return names.join(',');
}

// The activity forms ("/classroom/v1/activity/...") in the server's log.
inline QList<FakeHttpServer::Request> activityRecords(const FakeHttpServer& server)
{
    QList<FakeHttpServer::Request> all = server.requests();
    for (int i = all.size() - 1; i >= 0; --i)
        if (!all.at(i).path.startsWith(QLatin1String("/classroom/v1/activity/")))
            all.removeAt(i);
    return all;
}

// Publishes as the tablet and waits until the program received the payload.
inline bool deliver(FakeTablet& tablet, const QString& topic, const QByteArray& payload)
{
    QSignalSpy got(MqttSession::instance(), &MqttSession::receiveMsg);
    if (!tablet.publish(topic, payload, 2))
        return false;
    return TestSupport::waitUntil([&] {
        for (const QList<QVariant>& m : got)
            if (m.at(0).toString() == topic && m.at(1).toString().toUtf8() == payload)
                return true;
        return false;
    }, 10000);
}

} // namespace RecordWatch
