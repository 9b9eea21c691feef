// The measured program of the photo benchmark: the photo-collection session
// on its own MQTT connection, as in a lesson. Writes to the result file
// "ready <resident kB>" once subscribed, then "done <ms of the first
// announcement> <ms of the last tile> <resident kB>" when every tile is
// there (monotonic clock).
#include <QApplication>
#include <ctime>
#include <QFile>
#include <QStandardPaths>
#include <QTimer>

#include "ClassSession.h"
#include "KvPhotoListWidget.h"
#include "KvPhotoTimeWidget.h"
#include "KvPicListModel.h"
#include "MqttSession.h"
#include "ProtocolKeywords.h"
#include "UserSession.h"

namespace {

// Milliseconds of the monotonic clock, the same in both processes.
qint64 monotonicMs()
{
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return qint64(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

qint64 residentKb()
{
    QFile status(QStringLiteral("/proc/self/status"));
    status.open(QIODevice::ReadOnly);
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toLongLong();
    }
    return 0;
}

void writeResult(const QString &file, const QByteArray &line)
{
    QFile out(file);
    out.open(QIODevice::Append);
    out.write(line + '\n');
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    if (argc < 5)
        return 2;
    const QString host = QString::fromLocal8Bit(argv[1]);
    const QString teacher = QString::fromLocal8Bit(argv[2]);
    const int count = QString::fromLocal8Bit(argv[3]).toInt();
    const QString result = QString::fromLocal8Bit(argv[4]);
    QStandardPaths::setTestModeEnabled(true);
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &) {});

    KvMqtt::User user;
    user.uuid = teacher;
    UserSession::instance()->setUser(user);
    ClassSession::instance()->courseGuid = QStringLiteral("bench");
    KvPhotoTimeWidget session;
    qint64 first = 0;
    QObject::connect(MqttSession::instance(), &MqttSession::receiveMsg, &app, [&first](const QString &topic) {
        if (!first && topic.startsWith(TOPIC_CMD))
            first = monotonicMs();
    });
    bool subscribed = false;
    QObject::connect(MqttSession::instance(), &MqttSession::stateChange, &app, [&](int state) {
        if (state == 2 && !subscribed) {
            subscribed = true;
            MqttSession::instance()->subscribeTopic(TOPIC_CMD + teacher);
            QTimer::singleShot(300, [&] { writeResult(result, "ready " + QByteArray::number(residentKb())); });
        }
    });
    MqttSession::instance()->connctMqtt(host, 1883, QStringLiteral("bench-photo"), QStringLiteral("/bench/will"),
                                        QStringLiteral("{}"));
    QTimer poll;
    poll.setInterval(2);
    QObject::connect(&poll, &QTimer::timeout, &app, [&] {
        if (session.listWidget()->model()->rowCount() < count)
            return;
        poll.stop();
        writeResult(result, "done " + QByteArray::number(first) + ' '
                                + QByteArray::number(monotonicMs()) + ' '
                                + QByteArray::number(residentKb()));
        app.quit();
    });
    poll.start();
    QTimer::singleShot(240000, &app, [&app] { app.exit(3); });
    return app.exec();
}
