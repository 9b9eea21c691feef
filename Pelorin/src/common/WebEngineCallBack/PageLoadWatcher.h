#pragma once

#include <QObject>
#include <QUrl>

class QBoxLayout;
class QLabel;
class QPushButton;
class QTimer;
class QWebEngineView;
class QWidget;
class SendingSvgUI;

// The loading page of a web window that says when its page did not come:
// the view reported a failed load, or the page did not say it was ready
// within the bound. The spinner then gives way to a notice with a retry
// button, and one log line names the address (token masked).
class PageLoadWatcher : public QObject
{
    Q_OBJECT
public:
    // The notice goes into loadingLayout, the layout of the loading page
    // that holds spinner.
    PageLoadWatcher(QWebEngineView *view, QBoxLayout *loadingLayout, SendingSvgUI *spinner, QObject *parent);

    // A load of url began: the notice goes, the bound starts.
    void started(const QUrl &url);
    // The page is there (it said so, or the window showed it).
    void succeeded();
    bool failed() const { return m_failed; }
    QWidget *notice() const { return m_notice; }
    QPushButton *retryButton() const { return m_retry; }

    // How long a page may take; 30 s (tests shorten it).
    static void setBoundMs(int ms);
    static QString failureText();

signals:
    // The teacher asked to load the page again.
    void retry(const QUrl &url);

private:
    void fail(const QString &why);

    QWebEngineView *m_view;
    SendingSvgUI *m_spinner;
    QWidget *m_notice;
    QLabel *m_text;
    QPushButton *m_retry;
    QTimer *m_bound;
    QUrl m_url;
    bool m_watching = false;
    bool m_failed = false;
};
