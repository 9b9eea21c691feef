/*
 * Runs the pick as a cycle of three states driven by one control button: start page, rolling,
 * result, and rolling again. randomUser fixes the drawn students in m_result as the roll starts,
 * the timer then shows passing names through rollNext, and randomResult reveals and announces the
 * stored draw. updatePage derives the visible page and buttons from m_state and m_count, so it has
 * to run after either changes. Awards act on m_result and are tied to the service's record of the
 * draw when one was set.
 */
#include "KvRandomWidget.h"

#include "ui_KvRandomWidget.h"

#include "AwardItem.h"
#include "BkIconButton.h"
#include "ClassSession.h"
#include "HttpSession.h"
#include "KvEvaluateDlg.h"
#include "NcFramelessHelper.h"
#include "PublicUtils.h"
#include "SpinBox.h"
#include "StudentDelegate.h"
#include "StudentModel.h"
#include "UserSession.h"

#include <QCloseEvent>
#include <QDebug>
#include <QListView>
#include <QPushButton>
#include <QRandomGenerator>
#include <QScrollBar>
#include <QScroller>
#include <QTimer>

#include <memory>

namespace {
// Where the roll of a small class continues; shared by every window.
int g_rollCounter = 0;

// Scales a 32-bit random number to 0..count-1 by multiplying and keeping the upper half. With
// count 10, a value of 2147483648 (half the range) gives 5. The 64-bit type is needed because the
// product overflows 32 bits. For count 0 the answer is 0, which is no valid index, so callers rule
// out an empty list first.
int evenIndex(QRandomGenerator* generator, int count)
{
    const quint64 v = generator->generate();
    return int((v * quint64(count)) >> 32);
}
}  // namespace

KvRandomWidget::KvRandomWidget(QWidget* parent)
    : QWidget(parent)
    , ui(new Ui::KvRandomWidget)
{
    ui->setupUi(this);
    initUI();
    connect(ui->btnClose, &QPushButton::clicked, this, &KvRandomWidget::quitRandom);
    connect(ui->btnControl, &QPushButton::clicked, this, &KvRandomWidget::controlClicked);
    connect(ui->btnGood, &QPushButton::clicked, this, [this] {
        awardStudents(6);
        setAwardEnabled(false);
    });
    connect(ui->btnTryHard, &QPushButton::clicked, this, [this] {
        awardStudents(7);
        setAwardEnabled(false);
    });
    updatePage();
    // The pen's press-and-hold property is a Windows tablet service; X11 has none.
}

void KvRandomWidget::initUI()
{
    setAttribute(Qt::WA_TranslucentBackground);
    setFocusPolicy(Qt::StrongFocus);
    m_frameless = new NcFramelessHelper(this);
    m_frameless->setMovable(true);
    m_frameless->setResizable(false);
    m_frameless->attachWidget(this);

    m_model = new StudentModel(this);
    m_delegate = new StudentDelegate(1, ui->listView);
    ui->listView->setModel(m_model);
    ui->listView->setItemDelegate(m_delegate);
    ui->listView->setAttribute(Qt::WA_MouseTracking);
    ui->listView->setSpacing(20);

    const struct {
        BkIconButton* button;
        const char* image;
    } awards[] = {{ui->btnGood, "like"}, {ui->btnTryHard, "cheer"}};
    // "like" expands to btn_like.svg, btn_like_hover.svg and btn_like_disabled.svg, so a new award
    // needs all three images.
    for (const auto& a : awards) {
        const QString base = QStringLiteral(":/KvRandom/res/btn/btn_%1").arg(QLatin1String(a.image));
        a.button->iconButton()->setFixedSize(28, 28);
        a.button->iconOffset = 0;
        a.button->setIconPaths(base + QStringLiteral(".svg"), base + QStringLiteral("_hover.svg"),
                               base + QStringLiteral("_disabled.svg"));
        a.button->hoverEnabled = true;
    }

    m_rollTimer = new QTimer(this);
    // A tick of 100 ms shows about ten names a second.
    m_rollTimer->setInterval(100);
    connect(m_rollTimer, &QTimer::timeout, this, &KvRandomWidget::rollNext);

    QScroller::grabGesture(ui->listView->viewport(), QScroller::LeftMouseButtonGesture);
    ui->listView->verticalScrollBar()->setSingleStep(5);
}

// The helper lets go while this is still a complete widget. Model and timer are children and go
// with it; the generated ui object is no QObject child and is deleted by hand.
KvRandomWidget::~KvRandomWidget()
{
    m_frameless->detachWidget(this);
    delete ui;
}

QPushButton* KvRandomWidget::controlButton() const
{
    return ui->btnControl;
}

int KvRandomWidget::rollCounter()
{
    return g_rollCounter;
}

// The window system's close and the close button both end in quitRandom, so a listener handles one
// signal. The button itself does not close the window; the listener has to.
void KvRandomWidget::closeEvent(QCloseEvent* event)
{
    emit quitRandom();
    QWidget::closeEvent(event);
}

// Takes a copy of the list, so students who join or leave later do not alter a pick in progress.
// It must run before the first roll, since it sets the students and the limit of the spin box.
void KvRandomWidget::showStartPage(const QList<KvMqtt::Student>& students)
{
    m_state = StartPage;
    m_students = students;
    m_count = 0;
    ui->spinBox->setupUi(QSize(270, 60), QSize(48, 48), 20);
    // The upper limit is the class size, so no more students can be asked for than there are. qMax
    // keeps the range valid for an empty class, whose control button is then disabled.
    ui->spinBox->setRange(1, qMax(1, int(students.size())));
    ui->btnControl->setEnabled(!students.isEmpty());
    if (!students.isEmpty())
        showStudent(ui->labelPixmap, ui->labelName, students.first());
    updatePage();
}

void KvRandomWidget::showStudent(QLabel* photo, QLabel* name, const KvMqtt::Student& student)
{
    name->setText(StudentDelegate::elideName(student.name));
    // Without a downloaded head image the form's default picture stays.
    photo->setStyleSheet(student.avatar.isEmpty() ? QString()
                                                  : QStringLiteral("border-image:url(%1);").arg(student.avatar));
}

// The state is set before the work is done, and updatePage comes last because it reads both the
// new state and the m_count that randomUser stores.
void KvRandomWidget::controlClicked()
{
    switch (m_state) {
    case StartPage:
        ui->layoutBegin->setContentsMargins(0, 94, 0, 0);
        m_state = Rolling;
        randomUser();
        break;
    case Rolling:
        m_state = ResultShown;
        randomResult();
        break;
    default:
        m_state = Rolling;
        // A new roll means a new draw, so the award buttons that the previous award switched off
        // come back.
        setAwardEnabled(true);
        randomUser();
        emit reRandom();
        break;
    }
    updatePage();
}

// Draws again whenever an index repeats: for count 5 and n 3, the values 4, 1, 4, 0 give 4, 1, 0.
// The two early returns leave n below count, so there is always an unused index left and the loop
// can end. When n equals count the generator is not touched.
QList<int> KvRandomWidget::drawIndices(int count, int n, QRandomGenerator* generator)
{
    QList<int> indices;
    if (count < n)
        return indices;
    if (count == n) {
        for (int i = 0; i < count; ++i)
            indices.append(i);
        return indices;
    }
    while (indices.size() < n) {
        const int index = evenIndex(generator, count);
        if (!indices.contains(index))
            indices.append(index);
    }
    return indices;
}

// Stores the number asked for and draws at once, so the moment at which the teacher stops has no
// influence on who is chosen. If the class is smaller than the number, the result stays empty
// although the roll runs.
void KvRandomWidget::randomUser()
{
    m_count = ui->spinBox->value();
    m_result.clear();
    m_rollTimer->start();
    if (m_students.size() < m_count) {
        qDebug() << "randomError";
        return;
    }
    for (int i : drawIndices(m_students.size(), m_count, QRandomGenerator::global()))
        m_result.append(m_students.at(i));
}

// Shows one passing name and never touches m_result. From 10 students on the name is random; a
// smaller class goes in order, which avoids showing the same face twice in a row by chance.
void KvRandomWidget::rollNext()
{
    const int count = m_students.size();
    if (count == 0)
        return;
    int index;
    if (count >= 10) {
        index = evenIndex(QRandomGenerator::global(), count);
    } else {
        // With 3 students the indices run 0, 1, 2, and the counter then stands at 3, beyond the
        // last index, so it wraps to 0. The same test catches a counter left over from a larger
        // class.
        index = g_rollCounter <= count - 1 ? g_rollCounter : 0;
        g_rollCounter = index + 1;
    }
    showStudent(ui->labelPixmap, ui->labelName, m_students.at(index));
}

// Stops the timer first so that no further name rolls by, then fills the labels for one to three
// students or the list model for other sizes. The limit must match the page choice in updatePage,
// or the filled page would not be the one shown. The uuids go out in drawn order.
void KvRandomWidget::randomResult()
{
    m_rollTimer->stop();
    qDebug() << "randomResult" << m_result.size();
    const int n = m_result.size();
    if (n >= 1 && n <= 3) {
        QLabel* const photos[] = {ui->labelPixmap1, ui->labelPixmap2, ui->labelPixmap3};
        QLabel* const names[] = {ui->labelName1, ui->labelName2, ui->labelName3};
        for (int i = 0; i < n; ++i)
            showStudent(photos[i], names[i], m_result.at(i));
    } else {
        m_model->setStudents(m_result);
    }
    QStringList ids;
    for (const KvMqtt::Student& s : m_result)
        ids.append(s.uuid);
    emit resultRandom(ids);
}

void KvRandomWidget::updatePage()
{
    switch (m_state) {
    case StartPage:
    case Rolling:
        ui->stackedWidget->setCurrentWidget(ui->pageStart);
        ui->spinBox->setVisible(m_state == StartPage);
        ui->btnGood->hide();
        ui->btnTryHard->hide();
        ui->btnControl->setText(m_state == StartPage ? tr("Start") : tr("Stop"));
        break;
    default:
        // Goes by the number asked for, not by the size of m_result. Up to three students get a
        // page of their own with the unused places hidden; from four on the list page is shown.
        if (m_count < 4) {
            ui->stackedWidget->setCurrentWidget(ui->pageResult_1);
            if (m_count >= 1 && m_count <= 3) {
                ui->widgetPerson1->setVisible(true);
                ui->widgetPerson2->setVisible(m_count >= 2);
                ui->widgetPerson3->setVisible(m_count >= 3);
            }
        } else {
            ui->stackedWidget->setCurrentWidget(ui->pageResult_2);
        }
        ui->btnGood->show();
        ui->btnTryHard->show();
        ui->btnControl->setText(tr("Again"));
        break;
    }
}

QString KvRandomWidget::awardName(const QList<KvMqtt::Student>& result)
{
    if (result.isEmpty())
        return QString();
    return result.size() == 1 ? result.first().name : result.first().name + tr("...student");
}

// Shows the pop-up over a mask, then posts the evaluation in one of three ways: plain when the
// draw has no record number, at once when its record is already answered, or later when the answer
// is still on its way.
void KvRandomWidget::awardStudents(int kind)
{
    if (m_result.isEmpty())
        return;
    QString picture, text;
    KvEvaluateDlg::evaluateInfo(kind, picture, text);
    // The mask stays 10 px inside the left and right edges and 11 px inside top and bottom.
    PublicUtils::showMask(QRect(10, 11, width() - 20, height() - 22), this);
    auto* award = new AwardItem(this);
    QRect r = award->rect();
    r.moveCenter(rect().center());
    award->move(r.topLeft());
    // Tied to the pop-up's destruction, so the mask goes however the pop-up ends.
    connect(award, &QObject::destroyed, this, [] { PublicUtils::hideMask(); });
    award->show();
    award->showAward(awardName(m_result), picture, text);
    // The evaluation names this draw's own record. While that is in flight it
    // waits for it, also when the window closes meanwhile (hence the context
    // of the session, not of the window).
    const QList<KvMqtt::Student> drawn = m_result;
    const QStringList classIds = ClassSession::instance()->classIds();
    HttpSession* http = HttpSession::instance();
    const int record = m_drawRecord;
    // 0 is the initial value of m_drawRecord and means that no record was set.
    if (record == 0) {
        UserSession::instance()->evaluate(2, drawn, classIds, kind);
        return;
    }
    if (!http->randomPending(record)) {
        UserSession::instance()->evaluateDraw(drawn, classIds, kind, http->randomActyGuid(record));
        return;
    }
    // The connection handle is shared with the lambda so that it can disconnect itself after the
    // matching answer. Answers to other records pass by and leave it waiting. The lambda carries
    // its own copies of the draw, because m_result may already hold the next one by then.
    auto once = std::make_shared<QMetaObject::Connection>();
    *once = connect(http, &HttpSession::randomRecorded, http, [once, record, drawn, classIds, kind](int answered) {
        if (answered != record)
            return;
        QObject::disconnect(*once);
        UserSession::instance()->evaluateDraw(drawn, classIds, kind,
                                              HttpSession::instance()->randomActyGuid(record));
    });
}

// Called with false after an award and with true by the next roll, so the buttons award one draw
// no more than once.
void KvRandomWidget::setAwardEnabled(bool enabled)
{
    for (BkIconButton* b : {ui->btnGood, ui->btnTryHard}) {
        b->setEnabled(enabled);
        b->iconButton()->setEnabled(enabled);
    }
}
