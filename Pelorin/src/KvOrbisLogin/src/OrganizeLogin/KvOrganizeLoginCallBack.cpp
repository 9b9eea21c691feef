/*
 * Receives the login name and ticket from the page's script and passes them on as a signal once
 * the view's current address matches the allowed origin.
 */
#include "KvOrganizeLoginCallBack.h"

#include "QCefView.h"
#include "WebEngineCallBack.h"

#include <QDebug>

KvOrganizeLoginCallBack::KvOrganizeLoginCallBack(QObject *parent) : QObject(parent) {}

void KvOrganizeLoginCallBack::setPage(QCefView *view, const QUrl &allowedOrigin)
{
    m_view = view;
    m_viewAttached = true;
    m_allowedOrigin = allowedOrigin;
}

void KvOrganizeLoginCallBack::loginSuccess(QString loginName, QString tgt)
{
    if (m_viewAttached) {
        // m_view turns null when the view is deleted but m_viewAttached stays true, so a late call
        // is compared using an empty address instead of skipping the comparison.
        const QUrl page = m_view ? m_view->url() : QUrl();
        if (!WebEngineCallBack::sameOrigin(page, m_allowedOrigin)) {
            qWarning() << "oauthCall refused: page" << page.toString(QUrl::RemoveQuery) << "is not on"
                       << m_allowedOrigin.toString(QUrl::RemovePath | QUrl::RemoveQuery);
            return;
        }
    }
    qInfo() << "loginName " << loginName; // the ticket is a secret: never logged
    emit sig_loginSuccess(loginName, tgt);
}
