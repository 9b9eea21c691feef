/*
 * Draws students at random from a list the owner supplies, in three steps that follow the page
 * number. The first page takes the wanted count, the second rolls through the candidates on a
 * timer, and the third lists the result. The rolling is for show: the draw makes its own random
 * choice when the teacher stops it, and stores the students in the model behind the result list.
 * The owner reads them from there after beginAnswer, and closing returns to the first page without
 * discarding them.
 */
#include "QuestionRandomAnswerWidget.h"

#include <QCloseEvent>
#include <QDebug>
#include <QHBoxLayout>
#include <QLabel>
#include <QListView>
#include <QPushButton>
#include <QRandomGenerator>
#include <QScroller>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

#include "AnswerWindowForm.h"
#include "SpinBox.h"
#include "StudentDelegate.h"
#include "StudentModel.h"

namespace {

QLabel *picture(QWidget *parent, const char *name)
{
    auto *l = new QLabel(parent);
    l->setObjectName(QLatin1String(name));
    l->setFixedSize(100, 100);
    l->setScaledContents(true);
    return l;
}

QLabel *name(QWidget *parent, const char *objectName)
{
    auto *l = new QLabel(parent);
    l->setObjectName(QLatin1String(objectName));
    // Plain text shows a student's name as it is, even if it contains something that looks like
    // markup.
    l->setTextFormat(Qt::PlainText);
    l->setAlignment(Qt::AlignCenter);
    l->setStyleSheet(QStringLiteral("font-size:16px;color:#333333;"));
    return l;
}

} // namespace

QuestionRandomAnswerWidget::QuestionRandomAnswerWidget(QWidget *parent)
    : QWidget(parent)
{
    setupForm();
    AnswerWindowForm::makeFloating(this);

    spinWidget->setupUi(QSize(174, 39), QSize(31, 31), 20);
    // Holds until setStudents() sets the upper limit to the number of candidates.
    spinWidget->setRange(1, 12);

    m_model = new StudentModel(this);
    m_delegate = new StudentDelegate(6, listView);
    listView->setModel(m_model);
    listView->setItemDelegate(m_delegate);
    listView->setAttribute(Qt::WA_MouseTracking);
    listView->setSpacing(10);
    listView->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    QScroller::grabGesture(listView->viewport(), QScroller::TouchGesture);

    m_rollTimer = new QTimer(this);
    // Ten names a second.
    m_rollTimer->setInterval(100);
    connect(m_rollTimer, &QTimer::timeout, this, &QuestionRandomAnswerWidget::rollStep);
    showPage();
}

QuestionRandomAnswerWidget::~QuestionRandomAnswerWidget() = default;

void QuestionRandomAnswerWidget::setupForm()
{
    setObjectName(QStringLiteral("QuestionRandomAnswerWidget"));
    setWindowTitle(tr("Random answer"));
    resize(360, 500);
    QVBoxLayout *v = AnswerWindowForm::smallWindowFrame(this, tr("Single choice - random pick"), &titlelabel, &closeBtn);
    v->setContentsMargins(12, 0, 12, 12);
    QWidget *backWidget = v->parentWidget();

    stackedWidget = new QStackedWidget(backWidget);
    stackedWidget->setObjectName(QStringLiteral("stackedWidget"));
    v->addWidget(stackedWidget, 1);

    auto *optionWidget = new QWidget(stackedWidget);
    optionWidget->setObjectName(QStringLiteral("optionWidget"));
    auto *ov = new QVBoxLayout(optionWidget);
    labelPixmap = picture(optionWidget, "labelPixmap");
    QPixmap placeholder(QStringLiteral(":/KvRandom/res/img/stu_default_2.png"));
    if (placeholder.isNull()) // the random-pick tool's picture is not linked in
        placeholder.load(QStringLiteral(":/res/icon/stu_default_2.png"));
    labelPixmap->setPixmap(placeholder);
    nameLabel = name(optionWidget, "nameLabel");
    spinWidget = new SpinBox(optionWidget);
    spinWidget->setObjectName(QStringLiteral("spinWidget"));
    okBtn = AnswerWindowForm::redButton(tr("Start choosing"), "okBtn", optionWidget);
    ov->addStretch();
    ov->addWidget(labelPixmap, 0, Qt::AlignHCenter);
    ov->addWidget(nameLabel);
    ov->addWidget(spinWidget, 0, Qt::AlignHCenter);
    ov->addStretch();
    ov->addWidget(okBtn, 0, Qt::AlignHCenter);
    // The pages must be added in the order of the Page enum, because showPage() uses m_page
    // directly as the stack index.
    stackedWidget->addWidget(optionWidget);

    auto *selectWidget = new QWidget(stackedWidget);
    selectWidget->setObjectName(QStringLiteral("selectWidget"));
    auto *sv = new QVBoxLayout(selectWidget);
    labelPixmap1 = picture(selectWidget, "labelPixmap1");
    nameLabel1 = name(selectWidget, "nameLabel1");
    selectBtn = AnswerWindowForm::redButton(tr("Choose to answer"), "selectBtn", selectWidget);
    sv->addStretch();
    sv->addWidget(labelPixmap1, 0, Qt::AlignHCenter);
    sv->addWidget(nameLabel1);
    sv->addStretch();
    sv->addWidget(selectBtn, 0, Qt::AlignHCenter);
    stackedWidget->addWidget(selectWidget);

    auto *beginWidget = new QWidget(stackedWidget);
    beginWidget->setObjectName(QStringLiteral("beginWidget"));
    auto *bv = new QVBoxLayout(beginWidget);
    listView = new QListView(beginWidget);
    listView->setObjectName(QStringLiteral("listView"));
    listView->setStyleSheet(QStringLiteral("QListView{background:#EFEFEF;border:none;}"));
    listView->setViewMode(QListView::IconMode);
    listView->setResizeMode(QListView::Adjust);
    listView->setEditTriggers(QAbstractItemView::NoEditTriggers);
    beginBtn = AnswerWindowForm::redButton(tr("Start answering"), "beginBtn", beginWidget);
    bv->addWidget(listView, 1);
    bv->addWidget(beginBtn, 0, Qt::AlignHCenter);
    stackedWidget->addWidget(beginWidget);
    QMetaObject::connectSlotsByName(this);
}

void QuestionRandomAnswerWidget::showPage()
{
    stackedWidget->setCurrentIndex(m_page);
}

// Starts over with a new list: the old result is dropped and the roll index returns to 0, so it
// cannot point past the end of a shorter list.
void QuestionRandomAnswerWidget::setStudents(const QList<KvMqtt::Student> &candidates)
{
    m_model->clear();
    m_candidates = candidates;
    m_page = CountPage;
    m_candidateCount = candidates.size();
    m_rollIndex = 0;
    // With nobody to draw the field still offers 1; the draw refuses it.
    spinWidget->setRange(1, qMax(1, m_candidateCount));
    if (m_candidateCount > 0)
        nameLabel->setText(candidates.first().name);
    else
        nameLabel->clear();
    showPage();
}

void QuestionRandomAnswerWidget::setTitle(const QString &text)
{
    titlelabel->setText(text);
}

// Takes the ids from the result model, so the list is empty before the first draw and after
// setStudents(), and remains readable once the window is closed.
QStringList QuestionRandomAnswerWidget::getSelectedStudents() const
{
    QStringList ids;
    for (const KvMqtt::Student &s : m_model->allStudents())
        ids << s.uuid;
    return ids;
}

void QuestionRandomAnswerWidget::on_okBtn_clicked()
{
    // Caps the request at the number of candidates: 5 asked of 3 gives 3. With no candidates the
    // field still says 1, the cap makes it 0, and the start is refused.
    const int count = qMin(spinWidget->value(), m_candidateCount);
    if (m_candidateCount < 1 || count < 1) {
        qWarning() << "random answer: nothing to draw, candidates" << m_candidateCount << "count"
                   << spinWidget->value();
        return;
    }
    m_count = count;
    m_page = RollingPage;
    if (m_rollIndex >= m_candidateCount)
        m_rollIndex = 0;
    showPage();
    // Shows a face at once instead of leaving the page unfilled until the first tick 100 ms later.
    showRollingStudent();
    m_rollTimer->start();
}

void QuestionRandomAnswerWidget::rollStep()
{
    // setStudents() can empty the list while the timer is running, and then there is no entry to
    // show.
    if (m_candidateCount < 1)
        return;
    // Wraps at the end: with 3 candidates the index runs 0, 1, 2, 0.
    if (++m_rollIndex >= m_candidateCount)
        m_rollIndex = 0;
    showRollingStudent();
}

// Needs m_rollIndex to be within m_candidates, as at() does no wrapping; the callers see to that
// first.
void QuestionRandomAnswerWidget::showRollingStudent()
{
    const KvMqtt::Student &s = m_candidates.at(m_rollIndex);
    AnswerWindowForm::showAvatar(labelPixmap1, s.avatar, s.uuid);
    nameLabel1->setText(s.name);
}

void QuestionRandomAnswerWidget::on_selectBtn_clicked()
{
    const int n = m_candidateCount;
    // Capped again, since the list may have been replaced by a shorter one after the count was
    // stored.
    const int count = qMin(m_count, n);
    // Only the rolling page draws: a refused start leaves nothing to draw.
    if (m_page != RollingPage || n < 1 || count < 1) {
        qWarning() << "random answer: no draw, page" << m_page << "candidates" << n;
        return;
    }
    // A partial shuffle: count distinct indices in the order drawn.
    QList<int> pool;
    for (int i = 0; i < n; ++i)
        pool << i;
    QRandomGenerator *rng = QRandomGenerator::global();
    m_model->clear();
    for (int k = 0; k < count; ++k) {
        // Picks from the part not yet drawn; bounded() excludes its limit, and n - k is at least 1
        // because count never exceeds n. With n = 5 and count = 2, a random 3 swaps places 0 and
        // 3, giving 3,1,2,0,4; then a random 2 means j = 3, giving 3,0,2,1,4. Candidates 3 and 0
        // are drawn, in that order, and none can come up twice.
        const int j = k + int(rng->bounded(quint32(n - k)));
        pool.swapItemsAt(k, j);
        m_model->addStudent(m_candidates.at(pool.at(k)));
    }
    m_rollTimer->stop();
    m_page = ResultPage;
    showPage();
}

// The signal goes out before the close, so a directly connected owner can fetch the drawn students
// while the result page is still up.
void QuestionRandomAnswerWidget::on_beginBtn_clicked()
{
    emit beginAnswer();
    close();
}

void QuestionRandomAnswerWidget::on_closeBtn_clicked()
{
    emit closeAnswer();
    close();
}

// Stops the roll and goes back to the count page on every close, but sends neither signal; those
// come from the buttons. Candidates, result and roll index are kept, so without a new list the
// next roll continues from the same student.
void QuestionRandomAnswerWidget::closeEvent(QCloseEvent *event)
{
    m_rollTimer->stop();
    m_page = CountPage;
    showPage();
    spinWidget->updateText();
    QWidget::closeEvent(event);
}
