/*
 * Checks each call from a web page against the allowed origin, then passes it on as a signal and
 * returns the slot's answer. setPage has to run first, and the check uses the page's address at
 * the time of the call, so navigating elsewhere ends the access.
 */
#include "WebEngineCallBack.h"

#include <QDebug>
#include <QProcess>
#include <QStandardPaths>
#include <QWebEnginePage>

WebEngineCallBack::WebEngineCallBack(QObject* parent) : QObject(parent) {}

WebEngineCallBack::~WebEngineCallBack() = default;

void WebEngineCallBack::setPage(QWebEnginePage* page, const QUrl& allowedOrigin)
{
    m_page = page;
    // Stays true after the page is deleted and the QPointer turns null, which lets the log tell a
    // lost page from one never attached.
    m_pageAttached = true;
    m_allowedOrigin = allowedOrigin;
}

bool WebEngineCallBack::sameOrigin(const QUrl& a, const QUrl& b)
{
    if (!a.isValid() || !b.isValid() || a.host().isEmpty())
        return false;
    const int defaultPort = a.scheme() == QLatin1String("https") ? 443 : 80;
    return a.scheme().compare(b.scheme(), Qt::CaseInsensitive) == 0
        && a.host().compare(b.host(), Qt::CaseInsensitive) == 0
        && a.port(defaultPort) == b.port(defaultPort);
}

bool WebEngineCallBack::callerAllowed() const
{
    // Until a page is attached nothing says who is calling: refused, as is
    // a page that has gone or left the configured origin.
    return m_pageAttached && m_page && sameOrigin(m_page->url(), m_allowedOrigin);
}

void WebEngineCallBack::openKeyboard()
{
    const QString onboard = QStandardPaths::findExecutable(QStringLiteral("onboard"));
    if (onboard.isEmpty()) {
        qWarning() << "no on-screen keyboard (onboard) on PATH";
        return;
    }
    // Detached, so the keyboard is not tied to the life of this program.
    if (!QProcess::startDetached(onboard, {}))
        qWarning() << "cannot start" << onboard;
}

QVariantList WebEngineCallBack::invokeMethod(const QString& method, const QVariantList& args)
{
    qDebug() << "invokeMethod" << method << args;
    if (!callerAllowed()) {
        if (!m_pageAttached)
            qWarning() << "invokeMethod refused: no page attached" << method;
        else
            qWarning() << "invokeMethod refused: page" << (m_page ? m_page->url().toString() : QString("(gone)"))
                       << "is not on" << m_allowedOrigin.toString();
        return {};
    }
    // The keyboard is opened here, yet the call is still passed on to the slot below.
    if (method == QLatin1String("openKeyword"))
        openKeyboard();

    QVariantList result;
    // A direct call is needed to get the slot's return value; with no slot connected the list
    // stays empty.
    QMetaObject::invokeMethod(this, "sigSendCallBackMsg", Qt::DirectConnection,
                              Q_RETURN_ARG(QVariantList, result),
                              Q_ARG(QString, method), Q_ARG(QVariantList, args));
    return result;
}
