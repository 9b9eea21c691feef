#pragma once

#include <QObject>
#include <QString>

class QNetworkReply;

namespace KvMqtt {

// A person of a lesson: the logged-in teacher, or the sender of a message.
// Copies carry all fields and no parent; equality is by uuid alone.
class User : public QObject
{
    Q_OBJECT
public:
    User();
    User(const User &other);
    User &operator=(const User &other);
    ~User() override;
    bool operator==(const User &other) const { return uuid == other.uuid; }
    bool operator!=(const User &other) const { return !(*this == other); }

    // From the user object of the login reply ("uuid", "role", "name",
    // "username", "nickname", "headPath"); text that is no JSON gives an empty user.
    static User fromJson(const QString &json);

    // The sender record: compact {"avatar","name","nickname","username","uuid"}
    // with "avatar" = headPath.
    QString toJson() const;

    // Fetches headPath (http/https only) and stores it under the application's
    // local data folder in imageCache/via; avatar then names the file. finish
    // is emitted when the download ends, stored or not. A reply past the
    // limits below is dropped with a log line.
    void downloadAvatar();

    // Bounds of a head image download; process-wide, changed only by tests.
    struct AvatarLimits {
        qint64 maxBytes = 4 * 1024 * 1024;
        qint64 maxPixels = 4096LL * 4096;
        int inactivityMs = 15000;
        int totalMs = 60000;
    };
    static AvatarLimits &avatarLimits();

    // The folder downloaded head images go to.
    static QString avatarCacheDir();
    // File name for a user's head image: the uuid when it is a plain id, a hash
    // of it otherwise; the suffix from an allow-list, png by default.
    static QString avatarFileName(const QString &uuid, const QString &headPath);

    QString uuid;
    int role = 0;
    QString name;
    QString username;
    QString nickname;
    QString headPath; // URL of the head image on the server
    QString avatar;   // local file or resource of the head image; empty until known

signals:
    void finish(QString id);

private:
    void assign(const User &other);
    void storeAvatar(QNetworkReply *reply, const QByteArray &body);
};

} // namespace KvMqtt
