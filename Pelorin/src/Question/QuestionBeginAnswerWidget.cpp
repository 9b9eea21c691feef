/*
 * Counts answering time in one-second ticks and shows submitted and unanswered numbers against a
 * total set by the owner. The ways to finish all meet in closeEvent, which picks the outgoing
 * signal from m_ended, so that flag has to be set before close() is called. The same window can be
 * shown again: closing puts the clock back to zero, while the two counts stay until the owner sets
 * them. The owner sets the total first and the submitted number second, because only the second
 * redraws.
 */
#include "QuestionBeginAnswerWidget.h"

#include <QCloseEvent>
#include <QDebug>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include "AnswerClock.h"
#include "NcFramelessHelper.h"
#include "UserSession.h"

namespace {

QLabel *line(QWidget *parent)
{
    auto *l = new QLabel(parent);
    l->setFixedHeight(1);
    l->setStyleSheet(QStringLiteral("background-color:#E8E8E8;"));
    return l;
}

QLabel *label(QWidget *parent, const char *name, const QString &text, const QString &style)
{
    auto *l = new QLabel(text, parent);
    l->setObjectName(QLatin1String(name));
    l->setAlignment(Qt::AlignCenter);
    l->setStyleSheet(style);
    return l;
}

} // namespace

QuestionBeginAnswerWidget::QuestionBeginAnswerWidget(QWidget *parent)
    : QWidget(parent)
{
    setupForm();
    setAttribute(Qt::WA_TranslucentBackground);
    auto *frameless = new NcFramelessHelper(this);
    frameless->setMovable(true);
    frameless->setResizable(false);
    frameless->attachWidget(this);

    m_timer = new QTimer(this);
    m_timer->setInterval(1000);
    connect(m_timer, &QTimer::timeout, this, &QuestionBeginAnswerWidget::tick);
    connect(UserSession::instance(), &UserSession::userCount, this, &QuestionBeginAnswerWidget::userCountChanged);
}

QuestionBeginAnswerWidget::~QuestionBeginAnswerWidget()
{
    m_timer->stop();
}

void QuestionBeginAnswerWidget::setupForm()
{
    setObjectName(QStringLiteral("QuestionBeginAnswerWidget"));
    setWindowTitle(tr("Pelorin Classroom"));
    resize(360, 485);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    backWidget = new QWidget(this);
    backWidget->setObjectName(QStringLiteral("backWidget"));
    backWidget->setStyleSheet(QStringLiteral("#backWidget{border-image:url(:/QuestionGrab/res/image/back_360.png);}"));
    outer->addWidget(backWidget);

    auto *v = new QVBoxLayout(backWidget);
    v->setContentsMargins(16, 8, 16, 16);
    auto *top = new QHBoxLayout;
    titleLabel = label(backWidget, "titleLabel", tr("Single choice - all answer"),
                       QStringLiteral("font-size:16px;color:#333333;"));
    closeBtn = new QPushButton(backWidget);
    closeBtn->setObjectName(QStringLiteral("closeBtn"));
    closeBtn->setFixedSize(23, 23);
    closeBtn->setStyleSheet(QStringLiteral(
        "QPushButton{border-image:url(:/QuestionGrab/res/image/grab_dialog_close.svg);}"
        "QPushButton:hover,QPushButton:pressed{border-image:url(:/QuestionGrab/res/image/grab_dialog_close_press.svg);}"));
    top->addStretch();
    top->addWidget(titleLabel);
    top->addStretch();
    top->addWidget(closeBtn);
    v->addLayout(top);
    v->addWidget(line(backWidget));

    v->addWidget(label(backWidget, "label_2", tr("Time used"), QStringLiteral("font-size:14px;color:#333333;")));
    timelabel = label(backWidget, "timelabel", QStringLiteral("00:00"), QStringLiteral("font-size:48px;color:#333333;"));
    v->addWidget(timelabel);
    auto *badge = label(backWidget, "label_4", tr("Answering"),
                        QStringLiteral("background:rgba(0,176,174,77);font-size:12px;color:#00B0AE;"
                                       "border-radius:12px;padding:0px 10px;"));
    badge->setFixedHeight(25);
    v->addWidget(badge, 0, Qt::AlignHCenter);
    v->addWidget(line(backWidget));

    auto *counts = new QHBoxLayout;
    auto *left = new QVBoxLayout;
    submitlabel = label(backWidget, "submitlabel", QStringLiteral("0"), QStringLiteral("font-size:36px;color:#00B0AE;"));
    left->addWidget(submitlabel);
    left->addWidget(label(backWidget, "label_5", tr("Submitted"), QStringLiteral("font-size:14px;color:#333333;")));
    auto *right = new QVBoxLayout;
    noanswerlabel = label(backWidget, "noanswerlabel", QStringLiteral("0"), QStringLiteral("font-size:36px;color:#DE6F6F;"));
    right->addWidget(noanswerlabel);
    right->addWidget(label(backWidget, "label_7", tr("Not answered"), QStringLiteral("font-size:14px;color:#333333;")));
    counts->addLayout(left);
    counts->addLayout(right);
    v->addLayout(counts);
    v->addWidget(line(backWidget));

    endBtn = new QPushButton(tr("End answering"), backWidget);
    endBtn->setObjectName(QStringLiteral("endBtn"));
    endBtn->setFixedSize(133, 41);
    endBtn->setStyleSheet(QStringLiteral("QPushButton{background:#DE6F6F;border-radius:4px;font-size:14px;color:white;}"
                                         "QPushButton:pressed{background:#BA5757;}"));
    v->addWidget(endBtn, 0, Qt::AlignHCenter);
    // Binds on_endBtn_clicked and on_closeBtn_clicked by matching the children's object names, so
    // it has to come after both buttons are created and named. Renaming a button or its slot alone
    // breaks the link without a compile error.
    QMetaObject::connectSlotsByName(this);
}

void QuestionBeginAnswerWidget::start()
{
    // Starting a timer that already runs begins its current second again. The first tick comes a
    // full second after this call, so the clock shows its old value until then.
    m_timer->start();
    qInfo() << "m_beginAnswer=============start";
}

bool QuestionBeginAnswerWidget::isCounting() const
{
    return m_timer->isActive();
}

void QuestionBeginAnswerWidget::tick()
{
    ++m_elapsed;
    showTime();
}

void QuestionBeginAnswerWidget::showTime()
{
    timelabel->setText(answerClockText(m_elapsed));
}

void QuestionBeginAnswerWidget::setTitle(const QString &title)
{
    titleLabel->setText(title);
}

void QuestionBeginAnswerWidget::setTotalNum(int total)
{
    m_total = total;
}

void QuestionBeginAnswerWidget::setAnswerMode(int mode)
{
    m_answerMode = mode;
}

void QuestionBeginAnswerWidget::showCounts(int submitted)
{
    submitlabel->setText(QString::number(submitted));
    // The subtraction is held at zero because the total can shrink below the submitted number when
    // students leave. With a total of 30 and 12 submitted it shows 18; if the total drops to 10,
    // it shows 0 and not -2.
    noanswerlabel->setText(QString::number(qMax(0, m_total - submitted)));
}

void QuestionBeginAnswerWidget::setSubmitNum(int submitted)
{
    showCounts(submitted);
}

int QuestionBeginAnswerWidget::noAnswerNum() const
{
    // Reads back the number on screen, so a new total from setTotalNum does not change the result
    // until a count is drawn again.
    return noanswerlabel->text().toInt();
}

void QuestionBeginAnswerWidget::userCountChanged(int count)
{
    // Only answering by all students follows who is in the lesson; reaching
    // 0 this way never ends answering, only a submission does.
    if (m_answerMode != 0)
        return;
    m_total = count;
    // The submitted number is kept only in its label, so it is read from there and redrawn against
    // the new total. With 5 submitted and a count falling from 20 to 18, the unanswered number
    // goes from 15 to 13.
    showCounts(submitlabel->text().toInt());
}

void QuestionBeginAnswerWidget::passiveEndAnswer()
{
    m_timer->stop();
    // close() runs closeEvent before it returns, so the flag must already be true here for
    // endAnswer to be sent.
    m_ended = true;
    qInfo() << "passiveEndAnswer ==============";
    close();
}

void QuestionBeginAnswerWidget::on_endBtn_clicked()
{
    m_timer->stop();
    m_ended = true;
    close();
}

void QuestionBeginAnswerWidget::on_closeBtn_clicked()
{
    qInfo() << "oncloseBtn========================>";
    m_timer->stop();
    m_ended = false;
    close();
}

void QuestionBeginAnswerWidget::closeEvent(QCloseEvent *event)
{
    // A close by the window system is an abandon, like the close button.
    m_timer->stop();
    if (m_ended)
        emit endAnswer();
    else
        emit closeAnswer();
    // Reset only after the signal, so a directly connected slot can still read elapsedSeconds().
    // Clearing m_ended keeps a later close by the window system from passing as a normal end.
    m_elapsed = 0;
    m_ended = false;
    showTime();
    qInfo() << "m_closewidget ===" << m_ended;
    QWidget::closeEvent(event);
}
