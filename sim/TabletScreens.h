#pragma once

#include <QHash>
#include <QObject>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

#include <functional>

// The tablets' screens and players: each student's screen is a moving test
// picture with the student's name (H.264 at tablet size, made once by
// ffmpeg) served by the streaming library's RTSP server of the test rig
// (castrel_feeder); the teacher's broadcast is read with ffmpeg as a
// tablet's player would.
class TabletScreens : public QObject
{
    Q_OBJECT
public:
    // address: where the feeders listen (reachable by the program).
    explicit TabletScreens(const QString &address, QObject *parent = nullptr);
    ~TabletScreens() override;

    // Serves the student's screen; done(url) once it listens, with an empty
    // url on failure. played(uuid) each time a player starts reading it.
    void serve(const QString &uuid, const QString &name, const std::function<void(const QString &url)> &done);
    void stop(const QString &uuid);
    void stopAll();

    // Decodes frames of the stream at url; done(frames) when the reader
    // ended (0 when nothing could be decoded).
    void read(const QString &url, int frames, const std::function<void(int decoded)> &done);

signals:
    void played(const QString &uuid, int players);

private:
    struct Feeder {
        QProcess *process = nullptr;
        QString url;
        QByteArray out;
    };
    void makeClip(const QString &uuid, const QString &name, const std::function<void(const QString &clip)> &done);
    void startFeeder(const QString &uuid, const QString &clip, const std::function<void(const QString &url)> &done);

    QString m_address;
    QTemporaryDir m_dir;
    QHash<QString, Feeder> m_feeders;
    QList<QProcess *> m_readers;
    int m_nextPort = 8554;
};
