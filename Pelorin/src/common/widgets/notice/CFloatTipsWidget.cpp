/*
 * Shows a short text for a set time, then hides itself. Program-wide tips reuse one instance:
 * showShared puts it under the wanted parent or makes it a top-level tool window, then showTips
 * sets the text, sizes and centres the widget and restarts the timer. Each hide detaches the
 * widget from its parent, so the next showShared has to attach it again.
 */
#include "CFloatTipsWidget.h"

#include "PublicUtils.h"
#include "ui_CFloatTipsWidget.h"

#include <QGuiApplication>
#include <QScreen>
#include <QStyle>

// Turns null by itself when a parent destroyed while the tip is showing takes the tip with it;
// showShared then makes a new one.
QPointer<CFloatTipsWidget> CFloatTipsWidget::s_shared;

CFloatTipsWidget::CFloatTipsWidget(QWidget *parent)
    : QWidget(parent), m_timer(new QTimer(this)), ui(new Ui::CFloatTipsWidget)
{
    ui->setupUi(this);
    setAttribute(Qt::WA_TranslucentBackground);
    connect(m_timer, &QTimer::timeout, this, [this] {
        m_timer->stop();
        hide();
    });
}

CFloatTipsWidget::~CFloatTipsWidget()
{
    delete ui;
}

QString CFloatTipsWidget::text() const
{
    return ui->labelTips->text();
}

void CFloatTipsWidget::showTips(const QString &text, int msecs)
{
    m_msecs = msecs;
    m_timer->setInterval(msecs);
    ui->labelTips->setText(text);
    show();
    raise();
    // The outer layout keeps the panel's old size hint until the panel's own
    // layout runs at the next event pass: without this a reused tip keeps
    // the width of its first text and cuts a longer one at both ends.
    ui->FloatTipsWidgetBg->updateGeometry();
    adjustSize();

    // A child is placed in its parent's coordinates, a top-level tip in those of the screen. A 200
    // x 40 tip in an 800 x 600 parent lands at (300, 280).
    QRect area;
    if (parentWidget()) {
        area = parentWidget()->rect();
    } else if (QScreen *screen = QGuiApplication::primaryScreen()) {
        const QList<QScreen *> screens = QGuiApplication::screens();
        area = (screens.isEmpty() ? screen : screens.first())->availableGeometry();
    }
    setGeometry(QStyle::alignedRect(Qt::LeftToRight, Qt::AlignCenter, size(), area));

    if (m_timer->isActive())
        m_timer->stop();
    m_timer->start();
}

void CFloatTipsWidget::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    if (parentWidget())
        setParent(nullptr);
}

void CFloatTipsWidget::showShared(const QString &text, int msecs, QWidget *parent)
{
    if (s_shared)
        s_shared->setParent(parent);
    else
        s_shared = new CFloatTipsWidget(parent);
    // QWidget::setParent(parent) resets the window flags, so they are set again on each call
    // without a parent, and before showTips makes the widget visible.
    if (!parent)
        s_shared->setWindowFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    s_shared->showTips(text, msecs);
}

CFloatTipsWidget *CFloatTipsWidget::shared()
{
    return s_shared.data();
}

void CFloatTipsWidget::installAsFloatTips()
{
    PublicUtils::setFloatTipsHandler(&CFloatTipsWidget::showShared);
}
