/*
 * Tells a program that checks for updates whether a newer version is on offer, and serves the
 * package for it from memory. offer() sets the version, the package bytes and their MD5, and both
 * route handlers read these at each request, so it may run before or after addRoutes(). An empty
 * m_version means that nothing is offered: the check then says has_update false and the download
 * gives 404. One object can be added to several servers, which then share the same offer.
 */
#include "UpdateServerSim.h"

#include "SimEvents.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QJsonDocument>
#include <QJsonObject>

namespace {
const QString kCheck = QStringLiteral("/classroom/v1/update/getpcupdate");
const QString kPackage = QStringLiteral("/download/pelorin-update.run");
} // namespace

UpdateServerSim::UpdateServerSim(QObject *parent)
    : QObject(parent)
{
}

bool UpdateServerSim::offer(const QString &version, const QString &runLog)
{
    // The log path ends up between single quotes in the shell script, where only a single quote
    // needs care: it closes the string, adds an escaped quote and opens the string again. For
    // example, it's.log becomes it'\''s.log.
    QString quoted = runLog;
    quoted.replace(QLatin1Char('\''), QLatin1String("'\\''"));
    m_version = version;
    // The package only tells that it ran; nothing is installed.
    m_package = QStringLiteral("#!/bin/sh\n"
                               "# Update package of the classroom simulator, version %1.\n"
                               "echo \"pelorin-sim: update package %1 ran\"\n"
                               "echo \"$(date) update package %1 ran\" >> '%2'\n")
                    .arg(version, quoted)
                    .toUtf8();
    // Must be taken over the same bytes that the download route sends, so any change to m_package
    // has to come before this line.
    m_md5 = QCryptographicHash::hash(m_package, QCryptographicHash::Md5).toHex();
    return !m_package.isEmpty();
}

FakeHttpServer::Reply UpdateServerSim::check(const FakeHttpServer::Request &req, const FakeHttpServer &http) const
{
    // The reported version is only printed in the event: whether there is an update depends on
    // m_version alone.
    const QString running = req.queryValue(QStringLiteral("versionname"));
    QJsonObject data{{QStringLiteral("has_update"), false}};
    if (!m_version.isEmpty()) {
        data = QJsonObject{
            {QStringLiteral("has_update"), true},
            {QStringLiteral("update_info"),
             QJsonObject{{QStringLiteral("addtime"), QDateTime::currentSecsSinceEpoch()},
                         {QStringLiteral("url"), http.url(kPackage)},
                         {QStringLiteral("app_size"), m_package.size()},
                         {QStringLiteral("app_version_name"), m_version},
                         {QStringLiteral("app_upgrage_desc"), QStringLiteral("模拟课堂的新版本 %1：\n1. 只是一个演示安装包\n2. 运行时只打印一行").arg(m_version)},
                         {QStringLiteral("md5"), QString::fromLatin1(m_md5)}}}};
    }
    SimEvents::seen(QStringLiteral("version-check"),
                    QStringLiteral("%1 (type %2) -> %3").arg(running, req.queryValue(QStringLiteral("updatetype")),
                                                            m_version.isEmpty() ? QStringLiteral("no newer version") : m_version));
    const QJsonObject root{{QStringLiteral("code"), 200}, {QStringLiteral("message"), QStringLiteral("ok")},
                           {QStringLiteral("data"), data}};
    return FakeHttpServer::Reply::json(QJsonDocument(root).toJson(QJsonDocument::Compact));
}

void UpdateServerSim::addRoutes(FakeHttpServer &http)
{
    // The handler keeps this pointer to build the package address from the server that was asked,
    // so that server must outlive its routes.
    FakeHttpServer *server = &http;
    http.route("*", kCheck, [this, server](const FakeHttpServer::Request &req) { return check(req, *server); });
    http.route("GET", kPackage, [this](const FakeHttpServer::Request &req) {
        if (m_version.isEmpty())
            return FakeHttpServer::Reply::withStatus(404);
        SimEvents::seen(QStringLiteral("update-download"),
                        QStringLiteral("%1 (%2 bytes, md5 %3)%4").arg(m_version).arg(m_package.size())
                            .arg(QString::fromLatin1(m_md5), req.header("range").isEmpty()
                                                                 ? QString() : QStringLiteral(" range ") + QString::fromLatin1(req.header("range"))));
        return FakeHttpServer::Reply::text(m_package, "application/octet-stream");
    });
}
