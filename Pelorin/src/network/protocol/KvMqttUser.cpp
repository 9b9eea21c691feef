/*
 * Holds a user's identity, converts it from and to JSON and fetches the avatar picture into a
 * local cache. downloadAvatar() checks the address and collects the reply within the limits;
 * storeAvatar() then checks status, path and image, writes the file and sets avatar. Apart from an
 * empty headPath, which ends the call silently, finish follows on failure too, so a receiver has
 * to look at avatar for the result.
 */
#include "KvMqttUser.h"

#include "CompactJson.h"
#include "DownloadLimits.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRegularExpression>
#include <QSaveFile>
#include <QStandardPaths>
#include <QTimer>
#include <QUrl>
#include <QtDebug>

#include <memory>

namespace KvMqtt {

User::User() = default;

// A QObject cannot be copied itself: the copy starts without a parent, and signal connections and
// a running download stay with the other object.
User::User(const User &other)
    : QObject(nullptr)
{
    assign(other);
}

User &User::operator=(const User &other)
{
    if (this != &other)
        assign(other);
    return *this;
}

User::~User() = default;

// Both copy operations go through here; a new field left out would be lost in each copy.
void User::assign(const User &other)
{
    uuid = other.uuid;
    role = other.role;
    name = other.name;
    username = other.username;
    nickname = other.nickname;
    headPath = other.headPath;
    avatar = other.avatar;
}

User User::fromJson(const QString &json)
{
    User u;
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(json.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError)
        return u;
    const QJsonObject obj = doc.object();
    u.uuid = obj.value(QStringLiteral("uuid")).toString();
    // A missing or non-numeric role becomes 0.
    u.role = obj.value(QStringLiteral("role")).toInt(0);
    u.name = obj.value(QStringLiteral("name")).toString();
    u.username = obj.value(QStringLiteral("username")).toString();
    u.nickname = obj.value(QStringLiteral("nickname")).toString();
    u.headPath = obj.value(QStringLiteral("headPath")).toString();
    return u;
}

// headPath is written as "avatar", the key Student::fromObject() reads. The role and the local
// avatar path are left out.
QString User::toJson() const
{
    const QJsonObject obj{{QStringLiteral("avatar"), headPath},
                          {QStringLiteral("name"), name},
                          {QStringLiteral("nickname"), nickname},
                          {QStringLiteral("username"), username},
                          {QStringLiteral("uuid"), uuid}};
    return compactJson(obj);
}

QString User::avatarCacheDir()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation)
           + QStringLiteral("/imageCache/via");
}

// "u1" with the path "/a/b.JPG" gives "u1.jpg". An empty uuid, or one with a slash or "..", is
// replaced by its SHA-1 in hex.
QString User::avatarFileName(const QString &uuid, const QString &headPath)
{
    // The uuid comes from the network: only a plain id is used as it is.
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9_-][A-Za-z0-9._-]*$"));
    QString base = uuid;
    if (!plain.match(uuid).hasMatch() || uuid.contains(QLatin1String("..")))
        base = QString::fromLatin1(QCryptographicHash::hash(uuid.toUtf8(), QCryptographicHash::Sha1).toHex());

    // QUrl::path() leaves out the query, so a dot in there cannot be taken for the suffix.
    const QString lastSegment = QUrl(headPath).path().section(QLatin1Char('/'), -1);
    const int dot = lastSegment.lastIndexOf(QLatin1Char('.'));
    QString suffix = dot >= 0 ? lastSegment.mid(dot + 1).toLower() : QString();
    static const QStringList allowed{QStringLiteral("png"), QStringLiteral("jpg"), QStringLiteral("jpeg"),
                                     QStringLiteral("bmp"), QStringLiteral("gif")};
    // Qt reads GIF but cannot write it: such images are stored as PNG.
    if (!allowed.contains(suffix) || !QImageWriter::supportedImageFormats().contains(suffix.toLatin1()))
        suffix = QStringLiteral("png");
    return base + QLatin1Char('.') + suffix;
}

User::AvatarLimits &User::avatarLimits()
{
    // Filled on first use; a later DownloadLimits::load() does not change it.
    static AvatarLimits limits = [] {
        AvatarLimits l;
        l.maxBytes = DownloadLimits::maxBytes(DownloadLimits::Avatar);
        return l;
    }();
    return limits;
}

void User::downloadAvatar()
{
    if (headPath.isEmpty())
        return;
    const QUrl url(headPath);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https"))) {
        qWarning() << "downloadAvatar: refused" << headPath;
        const QString id = uuid;
        // Sent from the event loop, so finish comes after this call has returned, as with a real
        // download. The id is the uuid at the time of the call.
        QTimer::singleShot(0, this, [this, id]() { emit finish(id); });
        return;
    }
    // Any tablet names this address: the reply is bounded in size and time
    // and the picture in pixels before it is decoded.
    const AvatarLimits limits = avatarLimits();
    auto *manager = new QNetworkAccessManager(this);
    QNetworkRequest request(url);
    // Ends a transfer in which no data moves; the timer total below also ends one that trickles
    // on.
    request.setTransferTimeout(limits.inactivityMs);
    QNetworkReply *reply = manager->get(request);
    reply->setReadBufferSize(64 * 1024);
    // Shared with the lambdas, which outlive this function.
    auto body = std::make_shared<QByteArray>();
    auto dropped = std::make_shared<bool>(false);
    const QString where = headPath;
    auto drop = [reply, dropped](const QString &why) {
        if (*dropped)
            return;
        *dropped = true;
        qWarning().noquote() << "downloadAvatar:" << why;
        reply->abort();
    };
    connect(reply, &QNetworkReply::metaDataChanged, this, [reply, limits, where, drop]() {
        // Without a Content-Length this is 0 and passes; the count in readyRead then sets the
        // bound.
        const qint64 announced = reply->header(QNetworkRequest::ContentLengthHeader).toLongLong();
        if (announced > limits.maxBytes)
            drop(QStringLiteral("%1 announces %2 bytes, more than %3, dropped").arg(where).arg(announced).arg(limits.maxBytes));
    });
    connect(reply, &QNetworkReply::readyRead, this, [reply, body, dropped, limits, where, drop]() {
        if (*dropped)
            return;
        *body += reply->read(limits.maxBytes + 1 - body->size());
        // At most one byte over the limit is read: for 4 MiB that is 4194305 bytes, enough to
        // notice the excess.
        if (body->size() > limits.maxBytes)
            drop(QStringLiteral("%1 sent more than %2 bytes, dropped").arg(where).arg(limits.maxBytes));
    });
    auto *total = new QTimer(reply);
    total->setSingleShot(true);
    connect(total, &QTimer::timeout, this, [limits, where, drop]() {
        drop(QStringLiteral("%1 not complete after %2 ms, dropped").arg(where).arg(limits.totalMs));
    });
    total->start(limits.totalMs);
    connect(reply, &QNetworkReply::finished, this, [this, reply, manager, body, dropped]() {
        if (!*dropped) {
            *body += reply->readAll();
            storeAvatar(reply, *body);
        }
        // deleteLater() because this runs inside a signal of the reply.
        reply->deleteLater();
        manager->deleteLater();
        emit finish(uuid);
    });
}

void User::storeAvatar(QNetworkReply *reply, const QByteArray &body)
{
    // Stays 0 when no HTTP response came, which the range check refuses.
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (reply->error() != QNetworkReply::NoError || status < 200 || status > 299) {
        qWarning() << "downloadAvatar: failed" << headPath << reply->error() << status;
        return;
    }
    // The last readAll() in the finished handler is not cut at the limit, so the size is tested
    // again.
    if (body.size() > avatarLimits().maxBytes) {
        qWarning() << "downloadAvatar: more than" << avatarLimits().maxBytes << "bytes, dropped" << headPath;
        return;
    }
    const QString folder = avatarCacheDir();
    if (!QDir().mkpath(folder)) {
        qWarning() << "downloadAvatar: cannot create" << folder;
        return;
    }
    const QString fileName = avatarFileName(uuid, headPath);
    const QString path = QDir(folder).absoluteFilePath(fileName);
    // Canonical paths resolve symbolic links and need existing folders, hence the mkpath() before.
    const QString canonicalFolder = QFileInfo(folder).canonicalFilePath();
    if (QFileInfo(QFileInfo(path).absolutePath()).canonicalFilePath() != canonicalFolder) {
        qWarning() << "downloadAvatar: path outside the cache" << path;
        return;
    }
    QBuffer buffer;
    buffer.setData(body);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    if (!reader.canRead()) {
        qWarning() << "downloadAvatar: no image in reply" << headPath;
        return;
    }
    // The header's size, before a pixel is decoded.
    const QSize size = reader.size();
    // Multiplied in 64 bits, as 65536 x 65536 would overflow an int. An image whose header tells
    // no size is refused too.
    if (!size.isValid() || qint64(size.width()) * size.height() > avatarLimits().maxPixels) {
        qWarning().noquote() << QStringLiteral("downloadAvatar: image of %1x%2 pixels from %3 refused")
                                    .arg(size.width()).arg(size.height()).arg(headPath);
        return;
    }
    const QImage image = reader.read();
    if (image.isNull()) {
        qWarning() << "downloadAvatar: no image in reply" << headPath << reader.errorString();
        return;
    }
    // Writes to a temporary file that replaces the old picture on commit(), so a failed save
    // leaves that one intact.
    QSaveFile file(path);
    // The picture is encoded anew in the format of the file name, whatever format the reply had.
    const QByteArray format = QFileInfo(fileName).suffix().toLatin1();
    if (!file.open(QIODevice::WriteOnly) || !image.save(&file, format.constData()) || !file.commit()) {
        qWarning() << "downloadAvatar: cannot save" << path;
        return;
    }
    avatar = path;
}

} // namespace KvMqtt
