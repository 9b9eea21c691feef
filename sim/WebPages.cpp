/*
 * Registers the pages, scripts and data of the small web front end on a server. The page files are
 * read from the program's resources once, when addRoutes() runs, while config.json is put together
 * at each request from the services, the question bank and the teaching resources. The page
 * reports back through the "seen" route, which turns each accepted report into one event line. The
 * handlers keep copies of what they need from this object, so it may be gone when requests arrive,
 * but the server must still exist.
 */
#include "WebPages.h"

#include "BankCatalog.h"
#include "SimEvents.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QWebChannel>

namespace {
const QString kBase = QStringLiteral("/classroom-pad-front/");

// A resource that cannot be opened gives an empty array, the same as an empty one; the caller has
// to tell whether that matters.
QByteArray resource(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

struct TeachingResource {
    const char *title;
    const char *fileName;
    const char *suffix;
    const char *body; // nullptr: a web link
};
// The served list keeps pointers to these entries, which works because the table lives as long as
// the program.
const TeachingResource kResources[] = {
    {"分数的认识（练习）", "分数的认识练习.txt", "txt", "一、把一张纸平均分成4份，每份是它的几分之几？\n二、比较 1/2 和 1/3 的大小。\n"},
    {"课堂小结", "课堂小结.txt", "txt", "今天我们认识了分数：平均分，取其中的几份。\n"},
    {"分数动画（网页链接）", "分数动画xurl", "html", nullptr},
};
} // namespace

WebPages::WebPages(const QStringList &services)
    : m_services(services)
{
}

bool WebPages::addRoutes(FakeHttpServer &http)
{
    // The bridge's client library ships inside Qt's web channel module.
    const QByteArray channel = resource(QStringLiteral(":/qtwebchannel/qwebchannel.js"));
    // Checked before any route is added, so on false the server is unchanged. Naming QWebChannel
    // also ties the program to the library that carries the script.
    if (channel.isEmpty() || QWebChannel::staticMetaObject.className() == nullptr)
        return false;
    http.route("GET", kBase, FakeHttpServer::Reply::text(resource(QStringLiteral(":/pages/index.html")), "text/html; charset=utf-8"));
    http.route("GET", kBase + QStringLiteral("app.js"),
               FakeHttpServer::Reply::text(resource(QStringLiteral(":/pages/app.js")), "application/javascript; charset=utf-8"));
    http.route("GET", kBase + QStringLiteral("style.css"),
               FakeHttpServer::Reply::text(resource(QStringLiteral(":/pages/style.css")), "text/css; charset=utf-8"));
    http.route("GET", kBase + QStringLiteral("qwebchannel.js"), FakeHttpServer::Reply::text(channel, "application/javascript"));

    // Addresses of this server: known once it listens, so made per request.
    QList<QPair<QString, const TeachingResource *>> served;
    // Counts only the entries with a body: the first two become res/1.txt and res/2.txt, and the
    // link uses no number.
    int n = 0;
    for (const TeachingResource &r : kResources) {
        QString path;
        if (r.body) {
            path = kBase + QStringLiteral("res/") + QString::number(++n) + QLatin1Char('.') + QLatin1String(r.suffix);
            const QByteArray body(r.body);
            http.route("GET", path, [path, body](const FakeHttpServer::Request &) {
                SimEvents::seen(QStringLiteral("resource-fetched"), path);
                return FakeHttpServer::Reply::text(body, "text/plain; charset=utf-8");
            });
        } else {
            // A browser does not send the part after "#", so this address loads the index page and
            // needs no route of its own.
            path = kBase + QStringLiteral("#/pc/link");
        }
        served.append({path, &r});
    }
    // A copy, because the handler outlives this object: main() makes it inside a branch that ends
    // before the event loop starts.
    const QStringList services = m_services;
    http.route("GET", kBase + QStringLiteral("config.json"), [&http, served, services](const FakeHttpServer::Request &) {
        QJsonArray resources;
        for (const auto &s : served)
            resources.append(QJsonObject{{QStringLiteral("title"), QString::fromUtf8(s.second->title)},
                                         {QStringLiteral("file_name"), QString::fromUtf8(s.second->fileName)},
                                         {QStringLiteral("file_suffix"), QLatin1String(s.second->suffix)},
                                         {QStringLiteral("filepath"), http.url(s.first)}});
        const QJsonObject config{{QStringLiteral("services"), QJsonArray::fromStringList(services)},
                                 {QStringLiteral("questions"), BankCatalog::toJson()},
                                 {QStringLiteral("resources"), resources}};
        return FakeHttpServer::Reply::json(QJsonDocument(config).toJson(QJsonDocument::Compact));
    });

    // What the page did, as one line: its words are the page's, so they are
    // kept to a plain name and one line of text.
    http.route("GET", kBase + QStringLiteral("seen"), [](const FakeHttpServer::Request &req) {
        const QString what = req.queryValue(QStringLiteral("what"));
        // A lower-case letter, then up to 40 more letters or hyphens: "answer-sent" passes, while
        // "Answer" and "2nd" do not.
        static const QRegularExpression plain(QStringLiteral("^[a-z][a-z-]{0,40}$"));
        if (!plain.match(what).hasMatch()) {
            SimEvents::say(QStringLiteral("page report with a bad name dropped"));
            return FakeHttpServer::Reply::withStatus(400);
        }
        // Cut first, then cleaned one character for one, so the text stays within 300 characters.
        QString detail = req.queryValue(QStringLiteral("detail")).left(300);
        detail.replace(QRegularExpression(QStringLiteral("[\\r\\n\\t]")), QStringLiteral(" "));
        SimEvents::seen(QStringLiteral("page"), what + QLatin1Char(' ') + detail);
        return FakeHttpServer::Reply::withStatus(204);
    });
    return true;
}
