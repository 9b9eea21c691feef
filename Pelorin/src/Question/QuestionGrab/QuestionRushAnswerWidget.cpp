/*
 * Runs a floating window with two stacked pages: a waiting page, and an answer page that names the
 * winner and counts the seconds used. setRushStudent switches from the first to the second and
 * starts a one-second timer, whose ticks raise m_elapsed and rewrite the time label. Both buttons
 * end in close(), so the reset and the choice of signal sit in closeEvent alone. After a close the
 * widget is back in its starting state and can be shown again for another round.
 */
#include "QuestionRushAnswerWidget.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

#include "AnswerClock.h"
#include "AnswerWindowForm.h"
#include "UserSession.h"

QuestionRushAnswerWidget::QuestionRushAnswerWidget(QWidget *parent)
    : QWidget(parent)
{
    setupForm();
    AnswerWindowForm::makeFloating(this);
    stackedWidget->setCurrentWidget(rushingWidget);
    m_clock = new QTimer(this);
    m_clock->setInterval(1000);
    connect(m_clock, &QTimer::timeout, this, &QuestionRushAnswerWidget::tick);
}

QuestionRushAnswerWidget::~QuestionRushAnswerWidget()
{
    m_clock->stop();
}

void QuestionRushAnswerWidget::setupForm()
{
    setObjectName(QStringLiteral("QuestionRushAnswerWidget"));
    setWindowTitle(tr("Rush answer"));
    resize(360, 480);
    QVBoxLayout *v = AnswerWindowForm::smallWindowFrame(this, tr("Single choice - rush answer"), &titlelabel, &closeBtn);
    v->setContentsMargins(12, 0, 12, 12);
    QWidget *backWidget = v->parentWidget();

    stackedWidget = new QStackedWidget(backWidget);
    stackedWidget->setObjectName(QStringLiteral("stackedWidget"));
    rushingWidget = new QWidget(stackedWidget);
    rushingWidget->setObjectName(QStringLiteral("rushingWidget"));
    auto *rv = new QVBoxLayout(rushingWidget);
    auto *icon = new QLabel(rushingWidget);
    icon->setFixedSize(112, 107);
    icon->setPixmap(QPixmap(QStringLiteral(":/QuestionGrab/res/image/answer_icon.svg")));
    auto *rushing = new QLabel(tr("Students are rushing to answer"), rushingWidget);
    rushing->setStyleSheet(QStringLiteral("font-size:14px;color:#333333;"));
    rv->addStretch();
    rv->addWidget(icon, 0, Qt::AlignHCenter);
    rv->addWidget(rushing, 0, Qt::AlignHCenter);
    rv->addStretch();
    stackedWidget->addWidget(rushingWidget);

    answerWidget = new QWidget(stackedWidget);
    answerWidget->setObjectName(QStringLiteral("answerWidget"));
    auto *av = new QVBoxLayout(answerWidget);
    timeLabel = new QLabel(QStringLiteral("00:00"), answerWidget);
    timeLabel->setObjectName(QStringLiteral("timeLabel"));
    timeLabel->setStyleSheet(QStringLiteral("font-size:48px;font-weight:600;color:#333333;"));
    auto *caption = new QLabel(tr("Time used"), answerWidget);
    caption->setObjectName(QStringLiteral("label_4"));
    headLabel = new QLabel(answerWidget);
    headLabel->setObjectName(QStringLiteral("headLabel"));
    headLabel->setFixedSize(100, 100);
    nameLabel = new QLabel(answerWidget);
    nameLabel->setObjectName(QStringLiteral("nameLabel"));
    nameLabel->setTextFormat(Qt::PlainText);
    nameLabel->setStyleSheet(QStringLiteral("font-size:14px;color:#333333;"));
    auto *state = new QLabel(tr("Answering"), answerWidget);
    state->setObjectName(QStringLiteral("label_8"));
    state->setFixedSize(66, 25);
    state->setAlignment(Qt::AlignCenter);
    state->setStyleSheet(
        QStringLiteral("font-size:12px;color:#00B0AE;background:rgba(0,176,174,75);border-radius:12px;"));
    endBtn = AnswerWindowForm::redButton(tr("End answering"), "endBtn", answerWidget);
    av->addWidget(timeLabel, 0, Qt::AlignHCenter);
    av->addWidget(caption, 0, Qt::AlignHCenter);
    av->addWidget(headLabel, 0, Qt::AlignHCenter);
    av->addWidget(nameLabel, 0, Qt::AlignHCenter);
    av->addWidget(state, 0, Qt::AlignHCenter);
    av->addStretch();
    av->addWidget(endBtn, 0, Qt::AlignHCenter);
    stackedWidget->addWidget(answerWidget);
    v->addWidget(stackedWidget, 1);
    // Binds on_closeBtn_clicked and on_endBtn_clicked by object name, so it must come after the
    // children exist and are named. Renaming a button or a slot breaks the link without a compile
    // error.
    QMetaObject::connectSlotsByName(this);
}

// Counting goes on from the present m_elapsed, which is 0 after construction and after each close.
// The first tick comes a full second after start(), so the label shows 00:00 until then.
void QuestionRushAnswerWidget::setRushStudent(const QString &uuid)
{
    m_winner = uuid;
    const KvMqtt::Student s = UserSession::instance()->findOnlineStudent(uuid);
    AnswerWindowForm::showAvatar(headLabel, s.avatar, uuid);
    nameLabel->setText(s.name);
    m_clock->start();
    stackedWidget->setCurrentWidget(answerWidget);
}

void QuestionRushAnswerWidget::setTitle(const QString &text)
{
    titlelabel->setText(text);
}

bool QuestionRushAnswerWidget::isCounting() const
{
    return m_clock->isActive();
}

void QuestionRushAnswerWidget::tick()
{
    ++m_elapsed;
    updateTime(m_elapsed);
}

void QuestionRushAnswerWidget::updateTime(int seconds)
{
    timeLabel->setText(answerClockText(seconds));
}

void QuestionRushAnswerWidget::on_closeBtn_clicked()
{
    // Set before close(), because close() runs closeEvent at once and the flag decides there which
    // signal goes out.
    m_closedByButton = true;
    close();
}

void QuestionRushAnswerWidget::on_endBtn_clicked()
{
    close();
}

// The signal goes out before the reset, so a directly connected slot can still read the winner
// from getRushStudent(). A winner set from inside such a slot would be wiped by the lines that
// follow it.
void QuestionRushAnswerWidget::closeEvent(QCloseEvent *event)
{
    if (m_closedByButton)
        emit closeRushAnswerQuestion();
    else
        emit endRushAnswerQuestion();
    stackedWidget->setCurrentWidget(rushingWidget);
    m_clock->stop();
    m_winner.clear();
    m_elapsed = 0;
    // Without this a later close through the end button or the window system would again be
    // reported as the close button's.
    m_closedByButton = false;
    updateTime(0);
    QWidget::closeEvent(event);
}
