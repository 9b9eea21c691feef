/*
 * Watches one page load at a time and swaps the spinner for a notice with a retry button when it
 * fails. started() arms the watch; it ends with succeeded(), called from outside, or with fail(),
 * reached from the timer or the view's loadFinished. m_watching makes sure that only the first of
 * these failures counts. A retry only emits a signal, so the receiver has to load the page and
 * call started() again.
 */
#include "PageLoadWatcher.h"

#include <QBoxLayout>
#include <QDebug>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QWebEngineView>

#include "SecretMask.h"
#include "SendingSvgUI.h"

namespace {
// Shared by all watchers and read when a load starts, so a change does not touch a timer already
// running.
int g_boundMs = 30000;
}

void PageLoadWatcher::setBoundMs(int ms)
{
    g_boundMs = ms;
}

QString PageLoadWatcher::failureText()
{
    return QStringLiteral("页面加载失败，请检查网络后重试");
}

PageLoadWatcher::PageLoadWatcher(QWebEngineView *view, QBoxLayout *loadingLayout, SendingSvgUI *spinner,
                                 QObject *parent)
    : QObject(parent)
    , m_view(view)
    , m_spinner(spinner)
    , m_bound(new QTimer(this))
{
    // The layout must already belong to a widget, which becomes the notice's parent.
    QWidget *page = loadingLayout->parentWidget();
    m_notice = new QWidget(page);
    m_notice->setObjectName(QStringLiteral("loadFailedWgt"));
    auto *v = new QVBoxLayout(m_notice);
    v->setSpacing(20);
    m_text = new QLabel(failureText(), m_notice);
    m_text->setObjectName(QStringLiteral("loadFailedLabel"));
    m_text->setAlignment(Qt::AlignCenter);
    m_text->setStyleSheet(QStringLiteral("font-size:16px;color:#333333;"));
    m_retry = new QPushButton(QStringLiteral("重试"), m_notice);
    m_retry->setObjectName(QStringLiteral("loadRetryBtn"));
    m_retry->setFixedSize(105, 35);
    m_retry->setCursor(Qt::PointingHandCursor);
    m_retry->setStyleSheet(QStringLiteral("QPushButton{background:#DE6F6F;color:#FFFFFF;font-size:14px;"
                                          "border-radius:4px;}QPushButton:pressed{background:#BA5757;}"));
    v->addWidget(m_text, 0, Qt::AlignCenter);
    v->addWidget(m_retry, 0, Qt::AlignCenter);
    const int at = loadingLayout->indexOf(spinner);
    // Right after the spinner; if the spinner is not in the layout, -1 appends the notice at the
    // end.
    loadingLayout->insertWidget(at < 0 ? -1 : at + 1, m_notice, 0, Qt::AlignCenter);
    m_notice->hide();

    m_bound->setSingleShot(true);
    connect(m_bound, &QTimer::timeout, this, [this] {
        fail(QStringLiteral("no answer within %1 s").arg(g_boundMs / 1000.0));
    });
    // A true result is not taken as success: the timer keeps running until succeeded() is called.
    connect(m_view, &QWebEngineView::loadFinished, this, [this](bool ok) {
        // A load that a newer one replaced reports false as well: only the
        // address being watched counts.
        if (!ok && m_watching && m_view->url() == m_url)
            fail(QStringLiteral("the page did not load"));
    });
    connect(m_retry, &QPushButton::clicked, this, [this] { emit retry(m_url); });
}

void PageLoadWatcher::started(const QUrl &url)
{
    m_url = url;
    m_watching = true;
    m_failed = false;
    m_notice->hide();
    m_spinner->show();
    // Starting a running timer restarts it, so a second load gets the full time.
    m_bound->start(g_boundMs);
}

void PageLoadWatcher::succeeded()
{
    m_watching = false;
    m_bound->stop();
    m_notice->hide();
    m_spinner->show();
}

void PageLoadWatcher::fail(const QString &why)
{
    if (!m_watching)
        return;
    // Cleared first, so a timeout and a failed load of the same page give one notice and one log
    // line.
    m_watching = false;
    m_failed = true;
    m_bound->stop();
    qWarning().noquote() << "page not loaded:" << SecretMask::masked(m_url.toString()) << "-" << why;
    m_spinner->stop();
    m_spinner->hide();
    m_notice->show();
}
