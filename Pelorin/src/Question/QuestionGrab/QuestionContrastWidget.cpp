/*
 * Loads the subjective answers of two students and lists them in two columns. setStudents empties
 * the window and sends one request per student; HttpCallBack sorts the answers into the left or
 * right list by student id, records the items in m_items by student and question, and starts the
 * picture downloads. downloadFinishedAddImage later finds the item through that map. m_generation
 * ties replies to the current pair: it grows with each setStudents and each close, and a reply
 * with another number is dropped. setActyGuid must come before setStudents, because the requests
 * carry that value.
 */
#include "QuestionContrastWidget.h"

#include <QCloseEvent>
#include <QDebug>
#include <QFile>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include "QuestionSubjectivaItem.h"
#include "SubjectiveAnswers.h"
#include "SubjectiveWindowForm.h"
#include "UserSession.h"

namespace {
// A picture is 10 px smaller than its cell in both directions, except for the maximised height,
// where the gap is 20 px.
const QSize kNormalCell(586, 371);
const QSize kNormalPicture(576, 361);
const QSize kMaxCell(874, 560);
const QSize kMaxPicture(864, 540);
} // namespace

QuestionContrastWidget::QuestionContrastWidget(QWidget *parent)
    : QWidget(parent)
{
    setupForm();
    SubjectiveWindowForm::makeFloating(this);
    for (QListWidget *list : {listWidget1, listWidget2}) {
        list->setSpacing(10);
        SubjectiveWindowForm::setupAnswerList(list);
    }
    // Connects the on_..._clicked slots by object name, so it must follow setupForm(), which
    // creates and names the buttons. Renaming a button without its slot breaks the click.
    QMetaObject::connectSlotsByName(this);
}

QuestionContrastWidget::~QuestionContrastWidget()
{
    // Items of other students have no parent widget, so nothing but clearAnswers() would free
    // them.
    clearAnswers();
}

// Builds column n, 1 or 2, and hands back the name label, list holder and list through the
// pointers. The column is named widget_(n + 1) and its header widget_(n + 3), so column 1 uses
// widget_2 and widget_4, column 2 widget_3 and widget_5, and their style selectors do not overlap.
// The name label is plain text, so markup in a student's name shows as typed.
QWidget *QuestionContrastWidget::column(QWidget *parent, int n, QLabel **name, QWidget **holder, QListWidget **list)
{
    auto *col = new QWidget(parent);
    col->setObjectName(QStringLiteral("widget_%1").arg(n + 1));
    col->setStyleSheet(QStringLiteral("#widget_%1{background:#FFFFFF;}").arg(n + 1)
                       + SubjectiveWindowForm::thinScrollBarStyle(QStringLiteral("#FFFFFF")));
    auto *v = new QVBoxLayout(col);
    v->setSpacing(0);
    v->setContentsMargins(0, 0, 0, 0);
    auto *header = new QWidget(col);
    header->setObjectName(QStringLiteral("widget_%1").arg(n + 3));
    header->setFixedHeight(70);
    header->setStyleSheet(QStringLiteral("#widget_%1{background:#FFFFFF;border-bottom:1px solid #F3F3F3;}").arg(n + 3));
    auto *h = new QHBoxLayout(header);
    auto *dot = new QLabel(header);
    dot->setObjectName(QStringLiteral("red%1").arg(n));
    dot->setFixedWidth(11);
    dot->setPixmap(QPixmap(QStringLiteral(":/QuestionGrab/res/image/reddot.svg")));
    h->addWidget(dot);
    *name = new QLabel(n == 1 ? QStringLiteral("name1") : QString(), header);
    (*name)->setObjectName(QStringLiteral("nameLabel%1").arg(n));
    (*name)->setTextFormat(Qt::PlainText);
    (*name)->setStyleSheet(QStringLiteral("font-size:24px;color:#333333;"));
    h->addWidget(*name);
    h->addStretch();
    v->addWidget(header);
    *holder = new QWidget(col);
    (*holder)->setObjectName(n == 1 ? QStringLiteral("leftWidget") : QStringLiteral("rightWidget"));
    auto *hv = new QVBoxLayout(*holder);
    hv->setContentsMargins(0, 0, 0, 0);
    *list = new QListWidget(*holder);
    (*list)->setObjectName(QStringLiteral("listWidget%1").arg(n));
    (*list)->setStyleSheet(QStringLiteral("QListWidget{border:none;}"));
    hv->addWidget(*list);
    v->addWidget(*holder, 1);
    return col;
}

void QuestionContrastWidget::setupForm()
{
    setObjectName(QStringLiteral("QuestionContrastWidget"));
    setWindowTitle(tr("Screenshot question - compare"));
    resize(1310, 750);
    auto *outer = new QVBoxLayout(this);
    outer->setSpacing(0);
    outer->setContentsMargins(0, 0, 0, 0);
    backWidget = SubjectiveWindowForm::backWidget(this);
    outer->addWidget(backWidget);
    // The cast is unchecked: it needs backWidget() to install a QVBoxLayout.
    auto *v = static_cast<QVBoxLayout *>(backWidget->layout());
    v->addWidget(SubjectiveWindowForm::titleRow(backWidget, tr("Compare"), "label", &minBtn, &maxBtn, &closeBtn));

    auto *widget = new QWidget(backWidget);
    widget->setObjectName(QStringLiteral("widget"));
    widget->setStyleSheet(QStringLiteral("#widget{background:#F3F3F3;}"));
    auto *columns = new QHBoxLayout(widget);
    columns->setContentsMargins(30, 30, 30, 0);
    columns->setSpacing(30);
    columns->addWidget(column(widget, 1, &nameLabel1, &leftWidget, &listWidget1));
    columns->addWidget(column(widget, 2, &nameLabel2, &rightWidget, &listWidget2));
    v->addWidget(widget, 1);

    auto *bottomWidget = new QWidget(backWidget);
    bottomWidget->setObjectName(QStringLiteral("bottomWidget"));
    bottomWidget->setFixedHeight(50);
    bottomWidget->setStyleSheet(QStringLiteral("#bottomWidget{background:#FFFFFF;border-bottom-left-radius:5px;"
                                               "border-bottom-right-radius:5px;}"));
    auto *bottom = new QHBoxLayout(bottomWidget);
    bottom->addStretch();
    viewTopicBtn = SubjectiveWindowForm::redButton(tr("View topic"), "viewTopicBtn", bottomWidget);
    bottom->addWidget(viewTopicBtn);
    v->addWidget(bottomWidget);
}

void QuestionContrastWidget::setStudents(const QString &left, const QString &right)
{
    m_left = left;
    m_right = right;
    clearAnswers();
    // Raised before the requests so that both carry the new number. If a second pair raises it
    // from 1 to 2, a late reply carrying 1 fails the test in HttpCallBack().
    ++m_generation;
    getStudentAnswer(left);
    getStudentAnswer(right);
}

void QuestionContrastWidget::setScreenshot(const QPixmap &picture, const QString &path)
{
    m_picture = picture;
    m_picturePath = path;
}

void QuestionContrastWidget::showMaximizedWindow()
{
    SubjectiveWindowForm::setMaximisedLook(maxBtn, backWidget, true);
    maxBtn->setFixedHeight(20);
    // The flag is passed in because isMaximized() still gives the old state until showMaximized()
    // has run.
    applyColumnLayout(true);
    showMaximized();
}

void QuestionContrastWidget::getStudentAnswer(const QString &uuid)
{
    qInfo() << "compare: answers of" << uuid << "m_acty" << m_acty;
    // The reply can arrive after this widget is destroyed; the guarded pointer is then null and
    // the reply is ignored.
    const QPointer<QuestionContrastWidget> self(this);
    SubjectiveAnswers::request(m_acty, uuid, [self](const HttpResult &result) {
        if (self)
            self->HttpCallBack(result);
    }, m_generation);
}

void QuestionContrastWidget::HttpCallBack(const HttpResult &result)
{
    qDebug() << "compare reply" << result.httpStatus << result.code << result.path;
    QList<SubjectiveAnswers::Answer> answers;
    if (!SubjectiveAnswers::readReply(result, &answers))
        return;
    if (result.userData.toInt() != m_generation) {
        qInfo() << "compare: reply of an earlier pair dropped";
        return;
    }
    const bool maximised = isMaximized();
    for (const SubjectiveAnswers::Answer &a : answers) {
        QListWidget *list = a.uid == m_left ? listWidget1 : a.uid == m_right ? listWidget2 : nullptr;
        QuestionSubjectivaItem *item = nullptr;
        if (list) {
            item = SubjectiveWindowForm::addAnswerItem(list, a, m_acty, QSize(200, 120), kNormalCell, kNormalPicture,
                                                       0, false, true);
            (list == listWidget1 ? nameLabel1 : nameLabel2)
                ->setText(UserSession::instance()->findOnlineStudent(a.uid).name);
        } else {
            // Kept, not shown: neither of the two students.
            item = new QuestionSubjectivaItem(nullptr);
            item->setStudentId(a.uid);
            item->setQuestionId(a.qid);
        }
        // A replaced item that was shown goes with its list; a hidden one is ours.
        QuestionSubjectivaItem *old = m_items[a.uid].value(a.qid);
        if (old && !old->parent())
            delete old;
        // Stored before the downloads start, since a finished picture is matched to its item
        // through this map.
        m_items[a.uid][a.qid] = item;
        for (const SubjectiveAnswers::Picture &p : a.pictures) {
            const QString local = SubjectiveAnswers::picturePath(a.uid, a.qid, p.fileName);
            if (!local.isEmpty())
                SubjectiveAnswers::downloadPicture(p.url, local, a.uid, a.qid, this);
        }
    }
    // New items were added at the normal size; this brings them to the size of the current window
    // state.
    applyColumnLayout(maximised);
}

void QuestionContrastWidget::downloadFinishedAddImage(int qid, QString uuid, QString path)
{
    // No item is found once the answers have been cleared, and the picture is then not added.
    if (QuestionSubjectivaItem *item = SubjectiveAnswers::itemFor(m_items, uuid, qid))
        item->addImage(path);
}

void QuestionContrastWidget::applyColumnLayout(bool maximised)
{
    const int m = maximised ? 10 : 0;
    leftWidget->layout()->setContentsMargins(m, 0, 0, 0);
    rightWidget->layout()->setContentsMargins(m, 0, 0, 0);
    // One pass, no event processing inside: a reply or a close handled there
    // would delete the items being walked.
    for (QListWidget *list : {listWidget1, listWidget2}) {
        for (int i = 0; i < list->count(); ++i) {
            // The cast gives null for a row without such a widget, which is then skipped.
            if (auto *item = qobject_cast<QuestionSubjectivaItem *>(list->itemWidget(list->item(i))))
                item->setPictureSize(maximised ? kMaxCell : kNormalCell, maximised ? kMaxPicture : kNormalPicture);
        }
    }
}

int QuestionContrastWidget::storedItemCount() const
{
    int n = 0;
    for (const auto &byQuestion : m_items)
        n += byQuestion.size();
    return n;
}

// The lists are emptied first so that no row still refers to an item when it is deleted. The map
// holds shown and hidden items alike and is cleared last, so that no dangling pointer stays for a
// later lookup.
void QuestionContrastWidget::clearAnswers()
{
    listWidget1->clear();
    listWidget2->clear();
    for (const auto &byQuestion : qAsConst(m_items))
        qDeleteAll(byQuestion);
    m_items.clear();
}

void QuestionContrastWidget::on_minBtn_clicked()
{
    showMinimized();
}

void QuestionContrastWidget::on_maxBtn_clicked()
{
    // Read once before the window changes, because isMaximized() flips with the show calls below.
    const bool toMax = !isMaximized();
    SubjectiveWindowForm::setMaximisedLook(maxBtn, backWidget, toMax);
    if (toMax) {
        applyColumnLayout(true);
        showMaximized();
    } else {
        showNormal();
        applyColumnLayout(false);
    }
}

void QuestionContrastWidget::on_closeBtn_clicked()
{
    close();
}

void QuestionContrastWidget::on_viewTopicBtn_clicked()
{
    SubjectiveWindowForm::showTopic(m_picture, m_picturePath, this);
}

void QuestionContrastWidget::closeEvent(QCloseEvent *event)
{
    // After this a new showing needs setStudents() again, as both columns are empty. Receivers of
    // the signal find no items left.
    clearAnswers();
    ++m_generation; // replies still on their way belong to the closed showing
    emit closeContrastWidget();
    event->accept();
}
