#include "Toast.h"

#include "ui_Toast.h"

#include <QFontMetricsF>
#include <QtMath>
#include <QMouseEvent>
#include <QTimerEvent>

Toast::Toast(QWidget *parent) : QDialog(parent), ui(new Ui::Toast)
{
    ui->setupUi(this);
    setWindowOpacity(0.7);
    setWindowFlags(Qt::Popup | Qt::FramelessWindowHint | Qt::NoDropShadowWindowHint);
    setAttribute(Qt::WA_TranslucentBackground);
    setContentsMargins(0, 0, 0, 0);
}

Toast::~Toast()
{
    delete ui;
}

int Toast::duration(int type)
{
    return type == 1 ? 3500 : 2000;
}

void Toast::fitText(const QString &text)
{
    ui->tlToast->setText(text);
    QFont font(QStringLiteral("PingFang SC"));
    font.setPixelSize(16);
    // The label lays the text out by its advance, which is wider than the
    // ink's bounding box (the side bearings of the first and last glyph):
    // sized from the ink, a long text loses a few pixels at both ends.
    const QFontMetricsF metrics(font);
    const int drawn = qMax(qCeil(metrics.horizontalAdvance(text)), qCeil(metrics.boundingRect(text).width()));
    const int labelWidth = qMax(300, drawn);
    ui->tlToast->setFixedWidth(labelWidth);
    ui->frameToast->setFixedWidth(labelWidth + 30);
    setFixedWidth(labelWidth + 30);
}

void Toast::showAndArm(int type)
{
    show();
    if (m_timerId)
        killTimer(m_timerId);
    m_timerId = startTimer(duration(type), Qt::CoarseTimer);
}

void Toast::showTip(const QRect &area, const QString &text, int type)
{
    fitText(text);
    move(area.x() + area.width() / 2 - width() / 2, area.y() + area.height() / 2 - height() / 2);
    showAndArm(type);
}

void Toast::showTip(const QString &text, int type, QWidget *widget)
{
    fitText(text);
    if (widget) {
        const QPoint topLeft = widget->mapToGlobal(QPoint(0, 0));
        move(topLeft.x() + (widget->width() - width()) / 2,
             topLeft.y() + (widget->height() - height()) / 2);
    } else {
        move(0, 0);
    }
    showAndArm(type);
}

void Toast::timerEvent(QTimerEvent *event)
{
    if (event->timerId() != m_timerId) {
        QDialog::timerEvent(event);
        return;
    }
    killTimer(m_timerId);
    m_timerId = 0;
    hide();
}

void Toast::mousePressEvent(QMouseEvent *event)
{
    // the press that closes the popup must not reach the window below
    setAttribute(Qt::WA_NoMouseReplay);
    QDialog::mousePressEvent(event);
}
