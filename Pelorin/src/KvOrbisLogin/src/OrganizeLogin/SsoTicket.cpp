/*
 * Builds the two addresses of the single sign-on service and keeps the device id they carry in an
 * INI file. The caller fetches the id first and passes it to either address function.
 */
#include "SsoTicket.h"

#include <QSettings>
#include <QUrlQuery>
#include <QUuid>

namespace {

const char group[] = "KOREX";
const char key[] = "deviceId";

// QUrlQuery leaves characters such as "+" as they are, so each value is encoded beforehand:
// "a&b+c" becomes "a%26b%2Bc". A query already present in the base address is replaced.
QUrl withQuery(const QString &base, const QList<QPair<QString, QString>> &items)
{
    QUrlQuery query;
    for (const auto &item : items)
        query.addQueryItem(item.first, QString::fromLatin1(QUrl::toPercentEncoding(item.second)));
    QUrl url(base);
    url.setQuery(query);
    return url;
}

} // namespace

QString SsoTicket::deviceId(const QString &iniFile)
{
    QSettings settings(iniFile, QSettings::IniFormat);
    settings.setIniCodec("UTF-8");
    QString id;
    if (settings.childGroups().contains(QLatin1String(group)))
        id = settings.value(QStringLiteral("%1/%2").arg(QLatin1String(group), QLatin1String(key))).toString();
    if (id.isEmpty()) {
        id = QUuid::createUuid().toString(QUuid::WithoutBraces);
        settings.setValue(QStringLiteral("%1/%2").arg(QLatin1String(group), QLatin1String(key)), id);
        // Writes the new id to the file at once, so that later runs find the same one.
        settings.sync();
    }
    id.remove(QLatin1Char('{'));
    id.remove(QLatin1Char('}'));
    return id;
}

QUrl SsoTicket::loginPageUrl(const QString &loginUrl, const QString &deviceId)
{
    return withQuery(loginUrl, { { QStringLiteral("deviceId"), deviceId }, { QStringLiteral("themeType"), QStringLiteral("2") } });
}

QUrl SsoTicket::validationUrl(const QString &validateUrl, const QString &appKey, const QString &tgt, const QString &deviceId)
{
    return withQuery(validateUrl, { { QStringLiteral("appkey"), appKey },
                                    { QStringLiteral("tgt"), tgt },
                                    { QStringLiteral("client"), QStringLiteral("pc") },
                                    { QStringLiteral("deviceId"), deviceId } });
}
