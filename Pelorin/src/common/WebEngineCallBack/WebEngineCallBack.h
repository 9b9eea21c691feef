#pragma once

#include <QObject>
#include <QPointer>
#include <QUrl>
#include <QVariantList>

class QWebEnginePage;

// The object web pages reach as "kv" through the web channel. Every call is
// handed to the owning view through sigSendCallBackMsg, whose slot's result
// becomes the page's result. Only calls made while the attached page shows
// the configured web origin are handed on; before a page is attached every
// call is refused (logged) and returns an empty list.
class WebEngineCallBack : public QObject
{
    Q_OBJECT
public:
    explicit WebEngineCallBack(QObject* parent = nullptr);
    ~WebEngineCallBack() override;

    // The page this object serves and the origin (scheme, host, port) whose
    // pages may call it.
    void setPage(QWebEnginePage* page, const QUrl& allowedOrigin);

    Q_INVOKABLE QVariantList invokeMethod(const QString& method, const QVariantList& args);

    static bool sameOrigin(const QUrl& a, const QUrl& b);

signals:
    QVariantList sigSendCallBackMsg(QString method, QVariantList args);

private:
    bool callerAllowed() const;
    static void openKeyboard();

    QPointer<QWebEnginePage> m_page;
    bool m_pageAttached = false;
    QUrl m_allowedOrigin;
};
