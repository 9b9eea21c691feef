/*
 * Fills the labels, starts a fade of one second and schedules the closing. Closing deletes the
 * widget, so it must be created with new; the effect and the animation are its children and go
 * with it.
 */
#include "AwardItem.h"
#include "ui_AwardItem.h"

#include <QGraphicsOpacityEffect>
#include <QPropertyAnimation>
#include <QTimer>

int AwardItem::lifeMsecs = 2000;

AwardItem::AwardItem(QWidget *parent) : QWidget(parent), ui(new Ui::AwardItem)
{
    ui->setupUi(this);
    setAttribute(Qt::WA_TranslucentBackground);
    setWindowFlags(Qt::FramelessWindowHint);
    setAttribute(Qt::WA_DeleteOnClose);
    // Names come from the tablets: never read as rich text.
    ui->labelName->setTextFormat(Qt::PlainText);
}

AwardItem::~AwardItem()
{
    delete ui;
}

void AwardItem::showAward(const QString &name, const QString &picture, const QString &text)
{
    ui->btnAwardText->setText(text);
    ui->labelName->setText(name);
    ui->labelPixmap->setStyleSheet(QStringLiteral("border-image:url(%1);").arg(picture));

    auto *effect = new QGraphicsOpacityEffect(this);
    effect->setOpacity(1.0);
    setGraphicsEffect(effect);
    auto *fade = new QPropertyAnimation(effect, "opacity", this);
    fade->setDuration(1000);
    fade->setStartValue(0);
    fade->setEndValue(1);
    fade->start();
    // The widget is the timer's context, so no call comes if it has been deleted earlier.
    QTimer::singleShot(lifeMsecs, this, &QWidget::close);
}
