#include "CFloatTipsWidget.h"

#include "ui_CFloatTipsWidget.h"

#include <QGuiApplication>
#include <QScreen>
#include <QStyle>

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
    adjustSize();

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
