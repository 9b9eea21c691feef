#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

class QCefView;

// The object the single-sign-on page calls as "oauthCall" once the teacher
// has logged in there. Only a page on the service's own origin is heard: a
// call from any other page shown in the view is refused with a log line.
class KvOrganizeLoginCallBack : public QObject
{
    Q_OBJECT
public:
    explicit KvOrganizeLoginCallBack(QObject *parent = nullptr);

    // The view whose page calls, and the origin (scheme, host, port) that page
    // must be on. Until a view is set, calls come from our own code.
    void setPage(QCefView *view, const QUrl &allowedOrigin);

    Q_INVOKABLE void loginSuccess(QString loginName, QString tgt);

signals:
    void sig_loginSuccess(QString loginName, QString tgt);

private:
    QPointer<QCefView> m_view;
    bool m_viewAttached = false;
    QUrl m_allowedOrigin;
};
