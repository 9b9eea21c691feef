#include "KvRandomWidget.h"

#include "AwardItem.h"
#include "ClassSession.h"
#include "HttpSession.h"
#include "KvEvaluateDlg.h"
#include "PublicUtils.h"
#include "SpinBox.h"
#include "StudentDelegate.h"
#include "StudentModel.h"
#include "UserSession.h"

#include <QCloseEvent>
#include <QDebug>
#include <QHBoxLayout>
#include <QLabel>
#include <QListView>
#include <QPushButton>
#include <QRandomGenerator>
#include <QScrollBar>
#include <QScroller>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <memory>

namespace {
// Where the roll of a small class continues; shared by every window.
int g_rollCounter = 0;

int evenIndex(QRandomGenerator* generator, int count)
{
    const quint64 v = generator->generate();
    return int((v * quint64(count)) >> 32);
}

QLabel* nameLabel(QWidget* parent)
{
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);  // names come from the tablets
    label->setAlignment(Qt::AlignCenter);
    label->setFixedHeight(42);
    return label;
}

QLabel* photoLabel(QWidget* parent)
{
    auto* label = new QLabel(parent);
    label->setFixedSize(190, 190);
    return label;
}
}  // namespace

KvRandomWidget::KvRandomWidget(QWidget* parent)
    : QWidget(parent)
{
    setWindowTitle(QStringLiteral("随机选人"));
    setFixedSize(930, 630);
    setFocusPolicy(Qt::StrongFocus);
    setStyleSheet(QStringLiteral("QLabel{font-size:24px;color:#333333;}"
                                 "#pageStart,#pageResult_1,#pageResult_2{background:#FFFFFF;}"
                                 "#listView{background:#F7F7F7;border:none;border-radius:10px;}"
                                 "#btnControl{color:white;font-size:20px;background:#DE6F6F;border-radius:25px;}"
                                 "#btnControl:pressed{background:#BA5757;}"
                                 "#btnControl:disabled{background:rgba(204,204,204,0.97);}"
                                 "#btnGood,#btnTryHard{border:none;font-size:20px;color:#333333;}"
                                 "#btnGood:disabled,#btnTryHard:disabled{color:#CCCCCC;}"));

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(15, 15, 15, 15);
    auto* title = new QWidget(this);
    title->setFixedHeight(80);
    auto* titleLayout = new QHBoxLayout(title);
    auto* labelTitle = new QLabel(QStringLiteral("随机选人"), title);
    auto* btnClose = new QPushButton(QStringLiteral("×"), title);
    btnClose->setObjectName(QStringLiteral("btnClose"));
    btnClose->setFixedSize(20, 20);
    titleLayout->addWidget(labelTitle);
    titleLayout->addStretch();
    titleLayout->addWidget(btnClose);
    outer->addWidget(title);

    m_stack = new QStackedWidget(this);
    outer->addWidget(m_stack, 1);

    m_pageStart = new QWidget(m_stack);
    m_pageStart->setObjectName(QStringLiteral("pageStart"));
    auto* begin = new QVBoxLayout(m_pageStart);
    begin->setContentsMargins(0, 34, 0, 0);
    m_labelPixmap = photoLabel(m_pageStart);
    m_labelName = nameLabel(m_pageStart);
    m_spinBox = new SpinBox(m_pageStart);
    begin->addWidget(m_labelPixmap, 0, Qt::AlignHCenter);
    begin->addWidget(m_labelName);
    begin->addWidget(m_spinBox, 0, Qt::AlignHCenter);
    begin->addStretch();
    m_stack->addWidget(m_pageStart);

    m_pageResult1 = new QWidget(m_stack);
    m_pageResult1->setObjectName(QStringLiteral("pageResult_1"));
    auto* cards = new QHBoxLayout(m_pageResult1);
    cards->setSpacing(30);
    cards->addStretch();
    for (int i = 0; i < 3; ++i) {
        m_cards[i] = new QWidget(m_pageResult1);
        m_cards[i]->setFixedSize(190, 232);
        auto* card = new QVBoxLayout(m_cards[i]);
        card->setContentsMargins(0, 0, 0, 0);
        m_cardPixmaps[i] = photoLabel(m_cards[i]);
        m_cardNames[i] = nameLabel(m_cards[i]);
        card->addWidget(m_cardPixmaps[i]);
        card->addWidget(m_cardNames[i]);
        cards->addWidget(m_cards[i]);
    }
    cards->addStretch();
    m_stack->addWidget(m_pageResult1);

    m_pageResult2 = new QWidget(m_stack);
    m_pageResult2->setObjectName(QStringLiteral("pageResult_2"));
    auto* listLayout = new QVBoxLayout(m_pageResult2);
    m_listView = new QListView(m_pageResult2);
    m_listView->setObjectName(QStringLiteral("listView"));
    m_listView->setViewMode(QListView::IconMode);
    m_model = new StudentModel(this);
    m_listView->setModel(m_model);
    m_listView->setItemDelegate(new StudentDelegate(1, m_listView));
    m_listView->setAttribute(Qt::WA_MouseTracking);
    m_listView->setSpacing(20);
    QScroller::grabGesture(m_listView->viewport(), QScroller::LeftMouseButtonGesture);
    m_listView->verticalScrollBar()->setSingleStep(5);
    listLayout->addWidget(m_listView);
    m_stack->addWidget(m_pageResult2);

    auto* bottom = new QWidget(this);
    bottom->setFixedHeight(100);
    auto* bottomLayout = new QHBoxLayout(bottom);
    m_btnControl = new QPushButton(bottom);
    m_btnControl->setObjectName(QStringLiteral("btnControl"));
    m_btnControl->setFixedSize(185, 50);
    m_btnGood = new QPushButton(QStringLiteral("好棒呀"), bottom);
    m_btnGood->setObjectName(QStringLiteral("btnGood"));
    m_btnGood->setFixedSize(96, 32);
    m_btnTryHard = new QPushButton(QStringLiteral("继续努力"), bottom);
    m_btnTryHard->setObjectName(QStringLiteral("btnTryHard"));
    m_btnTryHard->setFixedSize(116, 32);
    for (QPushButton* b : {m_btnGood, m_btnTryHard})
        b->setCursor(Qt::PointingHandCursor);
    bottomLayout->addStretch();
    bottomLayout->addWidget(m_btnControl);
    bottomLayout->addWidget(m_btnGood);
    bottomLayout->addWidget(m_btnTryHard);
    bottomLayout->addStretch();
    outer->addWidget(bottom);

    m_rollTimer = new QTimer(this);
    m_rollTimer->setInterval(100);
    connect(m_rollTimer, &QTimer::timeout, this, &KvRandomWidget::rollNext);

    connect(btnClose, &QPushButton::clicked, this, &KvRandomWidget::quitRandom);
    connect(m_btnControl, &QPushButton::clicked, this, &KvRandomWidget::controlClicked);
    connect(m_btnGood, &QPushButton::clicked, this, [this] {
        awardStudents(6);
        setAwardEnabled(false);
    });
    connect(m_btnTryHard, &QPushButton::clicked, this, [this] {
        awardStudents(7);
        setAwardEnabled(false);
    });
    updatePage();
}

KvRandomWidget::~KvRandomWidget() = default;

void KvRandomWidget::closeEvent(QCloseEvent* event)
{
    emit quitRandom();
    QWidget::closeEvent(event);
}

void KvRandomWidget::showStartPage(const QList<KvMqtt::Student>& students)
{
    m_state = StartPage;
    m_students = students;
    m_count = 0;
    m_spinBox->setupUi(QSize(270, 60), QSize(48, 48), 20);
    m_spinBox->setRange(1, qMax(1, int(students.size())));
    m_btnControl->setEnabled(!students.isEmpty());
    if (!students.isEmpty())
        showStudent(m_labelPixmap, m_labelName, students.first());
    updatePage();
}

void KvRandomWidget::showStudent(QLabel* photo, QLabel* name, const KvMqtt::Student& student)
{
    name->setText(StudentDelegate::elideName(student.name));
    photo->setStyleSheet(QStringLiteral("border-image:url(%1);").arg(student.avatar));
}

void KvRandomWidget::controlClicked()
{
    switch (m_state) {
    case StartPage:
        static_cast<QVBoxLayout*>(m_pageStart->layout())->setContentsMargins(0, 94, 0, 0);
        m_state = Rolling;
        randomUser();
        break;
    case Rolling:
        m_state = ResultShown;
        randomResult();
        break;
    default:
        m_state = Rolling;
        setAwardEnabled(true);
        randomUser();
        emit reRandom();
        break;
    }
    updatePage();
}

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

void KvRandomWidget::randomUser()
{
    m_count = m_spinBox->value();
    m_result.clear();
    m_rollTimer->start();
    if (m_students.size() < m_count) {
        qDebug() << "randomError";
        return;
    }
    for (int i : drawIndices(m_students.size(), m_count, QRandomGenerator::global()))
        m_result.append(m_students.at(i));
}

void KvRandomWidget::rollNext()
{
    const int count = m_students.size();
    if (count == 0)
        return;
    int index;
    if (count >= 10) {
        index = evenIndex(QRandomGenerator::global(), count);
    } else {
        index = g_rollCounter <= count - 1 ? g_rollCounter : 0;
        g_rollCounter = index + 1;
    }
    showStudent(m_labelPixmap, m_labelName, m_students.at(index));
}

void KvRandomWidget::randomResult()
{
    m_rollTimer->stop();
    qDebug() << "randomResult" << m_result.size();
    const int n = m_result.size();
    if (n >= 1 && n <= 3) {
        for (int i = 0; i < n; ++i)
            showStudent(m_cardPixmaps[i], m_cardNames[i], m_result.at(i));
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
        m_stack->setCurrentWidget(m_pageStart);
        m_spinBox->setVisible(m_state == StartPage);
        m_btnGood->hide();
        m_btnTryHard->hide();
        m_btnControl->setText(m_state == StartPage ? tr("Start") : tr("Stop"));
        break;
    default:
        if (m_count < 4) {
            m_stack->setCurrentWidget(m_pageResult1);
            if (m_count >= 1 && m_count <= 3)
                for (int i = 0; i < 3; ++i)
                    m_cards[i]->setVisible(i < m_count);
        } else {
            m_stack->setCurrentWidget(m_pageResult2);
        }
        m_btnGood->show();
        m_btnTryHard->show();
        m_btnControl->setText(tr("Again"));
        break;
    }
}

QString KvRandomWidget::awardName(const QList<KvMqtt::Student>& result)
{
    if (result.isEmpty())
        return QString();
    return result.size() == 1 ? result.first().name : result.first().name + tr("...student");
}

void KvRandomWidget::awardStudents(int kind)
{
    if (m_result.isEmpty())
        return;
    QString picture, text;
    KvEvaluateDlg::evaluateInfo(kind, picture, text);
    PublicUtils::showMask(QRect(10, 11, width() - 20, height() - 22), this);
    auto* award = new AwardItem(this);
    QRect r = award->rect();
    r.moveCenter(rect().center());
    award->move(r.topLeft());
    connect(award, &QObject::destroyed, this, [] { PublicUtils::hideMask(); });
    award->show();
    award->showAward(awardName(m_result), picture, text);
    // The evaluation names this draw's record: while it is in flight, wait for it.
    const QList<KvMqtt::Student> drawn = m_result;
    auto evaluate = [drawn, kind] {
        UserSession::instance()->evaluate(2, drawn, ClassSession::instance()->classIds(), kind);
    };
    HttpSession* http = HttpSession::instance();
    if (!http->activityPending(9)) {
        evaluate();
        return;
    }
    auto once = std::make_shared<QMetaObject::Connection>();
    *once = connect(http, &HttpSession::activityRecorded, this, [once, evaluate](int type, bool) {
        if (type != 9)
            return;
        QObject::disconnect(*once);
        evaluate();
    });
}

void KvRandomWidget::setAwardEnabled(bool enabled)
{
    m_btnGood->setEnabled(enabled);
    m_btnTryHard->setEnabled(enabled);
}
