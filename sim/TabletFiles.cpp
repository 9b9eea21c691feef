/*
 * Turns file notices into downloads and reports the outcome as events. A notice passes handle(),
 * which drops repeats, then fetch(), which reads the list and starts one download per entry, and
 * received(), which counts the tablets that have a whole set. One object can serve many tablets,
 * so m_running, m_list and m_received are shared, while m_seen has one key per tablet and address.
 */
#include "TabletFiles.h"

#include "SimEvents.h"
#include "TabletHttp.h"

#include <QJsonArray>
#include <QUrl>

#include <memory>

TabletFiles::TabletFiles(TabletHttp *http, QObject *parent)
    : QObject(parent)
    , m_http(http)
{
}

bool TabletFiles::handle(const TabletAnswers::Tablet &tablet, const QString &type, const QString &action,
                         const QJsonObject &data)
{
    if (type != QLatin1String("file"))
        return false;
    const QString lesson = data.value(QStringLiteral("classroomid")).toString();
    if (action == QLatin1String("start")) {
        // Several tablets hear the same start; the first one through logs it and the rest find
        // m_running set.
        if (m_running.isEmpty())
            SimEvents::seen(QStringLiteral("file-distribution-start"), lesson);
        // The "?" keeps m_running non-empty when there is no lesson id, so the matching end is
        // still noticed.
        m_running = lesson.isEmpty() ? QStringLiteral("?") : lesson;
    } else if (action == QLatin1String("end")) {
        if (!m_running.isEmpty())
            SimEvents::seen(QStringLiteral("file-distribution-end"), lesson);
        m_running.clear();
    } else if (action == QLatin1String("send")) {
        const QString list = data.value(QStringLiteral("url")).toString();
        const QString key = tablet.uuid + QLatin1Char('/') + list;
        if (m_seen.contains(key))
            return true;
        // Recorded before the address is checked, so a bad notice is logged once per tablet.
        m_seen.insert(key);
        if (QUrl(list).scheme() != QLatin1String("http")) {
            SimEvents::say(QStringLiteral("file notice without an address dropped: %1").arg(list.left(200)));
            return true;
        }
        fetch(tablet, list);
    }
    return true;
}

void TabletFiles::fetch(const TabletAnswers::Tablet &tablet, const QString &list)
{
    m_http->getJson(list, [=](bool ok, const QJsonObject &reply) {
        if (!ok)
            return;
        const QJsonArray files = reply.value(QStringLiteral("files")).toArray();
        if (files.isEmpty()) {
            SimEvents::say(QStringLiteral("%1: the file list of %2 is empty").arg(tablet.name, list));
            return;
        }
        // Every file in turn; the tablet reports once it has them all.
        auto left = std::make_shared<int>(files.size());
        auto bytes = std::make_shared<qint64>(0);
        auto failed = std::make_shared<bool>(false);
        for (const QJsonValue &v : files) {
            // A relative path is taken from the list's own: "b.pdf" in /a/list gives /a/b.pdf.
            const QUrl url = QUrl(list).resolved(QUrl(v.toObject().value(QStringLiteral("filepath")).toString()));
            // getBytes() calls back once per file, failed or not, so the count reaches 0; one
            // failure suppresses the report.
            m_http->getBytes(url.toString(), [=](bool got, const QByteArray &body) {
                *bytes += body.size();
                *failed = *failed || !got;
                if (--*left == 0 && !*failed)
                    received(tablet, list, files.size(), *bytes);
            });
        }
    });
}

void TabletFiles::received(const TabletAnswers::Tablet &tablet, const QString &list, int files, qint64 bytes)
{
    if (m_list != list) {
        m_list = list;
        m_received.clear();
    }
    m_received.insert(tablet.uuid);
    SimEvents::seen(QStringLiteral("file-received"), QStringLiteral("%1: %2 files, %3 bytes").arg(tablet.name).arg(files).arg(bytes));
    // The class size is asked anew for each arrival because tablets come and go.
    if (m_classSize && m_received.size() == m_classSize())
        SimEvents::seen(QStringLiteral("files-received-all"), QStringLiteral("%1 tablets").arg(m_received.size()));
}
