/*
 * Shows the answers of a single student as rows of items and lets the window grow with its
 * thumbnails. Control starts at setStudentId(), which empties the list and sends a request;
 * HttpCallBack() turns the matching reply into items and starts the picture downloads, and
 * downloadFinishedAddImage() puts each finished file into its item. m_studentId decides which
 * reply is accepted, and m_answerItems, keyed by student and question, links late pictures and
 * resizing to the items. The activity id has to be set before the student, because the request is
 * built from it at once.
 */
#include "QuestionSubjectiveDetailsWidget.h"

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
// Each cell is a little larger than its picture: 410 - 390 leaves 20 pixels across and 254 - 244
// leaves 10 down, while the maximised pair leaves 10 both ways. Change a cell and its picture
// together.
const QSize kNormalCell(410, 254);
const QSize kNormalPicture(390, 244);
const QSize kMaxCell(622, 393);
const QSize kMaxPicture(612, 383);
} // namespace

QuestionSubjectiveDetailsWidget::QuestionSubjectiveDetailsWidget(QWidget *parent)
    : QWidget(parent)
{
    // Everything below works on widgets that setupForm() creates, so it has to run first.
    setupForm();
    SubjectiveWindowForm::makeFloating(this);
    listWidget->setViewMode(QListView::ListMode);
    listWidget->setFlow(QListView::TopToBottom);
    SubjectiveWindowForm::setupAnswerList(listWidget);
    // Slots are matched to children by object name, for example on_okBtn_clicked() to the child
    // "okBtn". The buttons must exist and be named by now, and renaming one silently cuts its
    // connection.
    QMetaObject::connectSlotsByName(this);
}

QuestionSubjectiveDetailsWidget::~QuestionSubjectiveDetailsWidget()
{
    // The child widgets are destroyed only after this body, so listWidget is still valid here.
    clearAnswers();
}

void QuestionSubjectiveDetailsWidget::setupForm()
{
    setObjectName(QStringLiteral("QuestionSubjectiveDetailsWidget"));
    setWindowTitle(QStringLiteral("璇澈教室"));
    resize(1310, 750);
    auto *outer = new QVBoxLayout(this);
    outer->setSpacing(0);
    outer->setContentsMargins(0, 0, 0, 0);
    backWidget = SubjectiveWindowForm::backWidget(this);
    outer->addWidget(backWidget);
    // The cast is unchecked, so the helper has to return a widget whose layout is a QVBoxLayout.
    auto *v = static_cast<QVBoxLayout *>(backWidget->layout());

    QWidget *titleWidget = SubjectiveWindowForm::titleRow(backWidget, tr("Subjective - rush answer"), "label",
                                                          &minBtn, &maxBtn, &closeBtn);
    // Found by the object name passed to titleRow() above; if the two names differ, label ends up
    // null.
    label = titleWidget->findChild<QLabel *>(QStringLiteral("label"));
    auto *row = static_cast<QHBoxLayout *>(titleWidget->layout());
    namelabel = new QLabel(titleWidget);
    namelabel->setObjectName(QStringLiteral("namelabel"));
    // With plain text a name containing markup such as "<b>" is shown as it was typed.
    namelabel->setTextFormat(Qt::PlainText);
    namelabel->setStyleSheet(QStringLiteral("font-size:16px;color:#333333;"));
    // After the stretch behind the title: stretch, name, stretch.
    row->insertWidget(3, namelabel);
    row->insertStretch(4);
    v->addWidget(titleWidget);

    auto *scrollWidget = new QWidget(backWidget);
    scrollWidget->setObjectName(QStringLiteral("scrollWidget"));
    scrollWidget->setStyleSheet(SubjectiveWindowForm::thinScrollBarStyle(QStringLiteral("rgb(240,240,240)"))
                                + QStringLiteral("#scrollWidget{background:#F3F3F3;}"));
    auto *sv = new QVBoxLayout(scrollWidget);
    sv->setContentsMargins(0, 0, 9, 0);
    listWidget = new QListWidget(scrollWidget);
    listWidget->setObjectName(QStringLiteral("listWidget"));
    listWidget->setStyleSheet(QStringLiteral("QListWidget{border:none;background:#F3F3F3;}"));
    sv->addWidget(listWidget);
    v->addWidget(scrollWidget, 1);

    auto *bottomWidget = new QWidget(backWidget);
    bottomWidget->setObjectName(QStringLiteral("bottomWidget"));
    bottomWidget->setFixedHeight(50);
    bottomWidget->setStyleSheet(QStringLiteral("#bottomWidget{background:#FFFFFF;border-bottom-left-radius:5px;"
                                               "border-bottom-right-radius:5px;border-top:1px solid #F3F3F3;}"));
    auto *bottom = new QHBoxLayout(bottomWidget);
    bottom->addStretch();
    okBtn = SubjectiveWindowForm::redButton(tr("View topic"), "okBtn", bottomWidget);
    bottom->addWidget(okBtn);
    bottom->addStretch();
    v->addWidget(bottomWidget);
}

void QuestionSubjectiveDetailsWidget::setTopicImage(const QPixmap &picture, const QString &path)
{
    m_topicPixmap = picture;
    m_topicPath = path;
}

void QuestionSubjectiveDetailsWidget::clearAnswers()
{
    // The rows go first, then the items through the map. Emptying the map as well leaves no
    // pointer to a deleted item for a late picture or a resize to use.
    listWidget->clear();
    for (const auto &byQuestion : qAsConst(m_answerItems))
        qDeleteAll(byQuestion);
    m_answerItems.clear();
}

QList<QuestionSubjectivaItem *> QuestionSubjectiveDetailsWidget::items() const
{
    // Follows the rows from top to bottom, not the key order of m_answerItems, and skips rows that
    // carry no answer item.
    QList<QuestionSubjectivaItem *> out;
    for (int i = 0; i < listWidget->count(); ++i)
        if (auto *item = qobject_cast<QuestionSubjectivaItem *>(listWidget->itemWidget(listWidget->item(i))))
            out << item;
    return out;
}

void QuestionSubjectiveDetailsWidget::setStudentId(const QString &id)
{
    // Has to be set before the request, since HttpCallBack() compares the reply with it. The list
    // stays empty until that reply arrives.
    m_studentId = id;
    namelabel->setText(UserSession::instance()->findOnlineStudent(id).name);
    clearAnswers();
    getStudentAnswer(m_studentId);
}

void QuestionSubjectiveDetailsWidget::getStudentAnswer(const QString &id)
{
    qInfo() << "subjective answers of" << id << "m_acty" << m_acty;
    // The window may be gone when the reply arrives; the guarded pointer is null then and the
    // reply is ignored.
    const QPointer<QuestionSubjectiveDetailsWidget> self(this);
    // The id passed last comes back as the reply's userData. A call with an id other than
    // m_studentId therefore has its reply dropped.
    SubjectiveAnswers::request(m_acty, id, [self](const HttpResult &result) {
        if (self)
            self->HttpCallBack(result);
    }, id);
}

void QuestionSubjectiveDetailsWidget::HttpCallBack(const HttpResult &result)
{
    qDebug() << "subjective answers reply" << result.httpStatus << result.code << result.path;
    QList<SubjectiveAnswers::Answer> answers;
    if (!SubjectiveAnswers::readReply(result, &answers))
        return;
    // A reply for a student set earlier would list two students under one name.
    if (result.userData.toString() != m_studentId) {
        qInfo() << "subjective answers of" << result.userData.toString() << "dropped, showing" << m_studentId;
        return;
    }
    for (const SubjectiveAnswers::Answer &a : answers) {
        QuestionSubjectivaItem *item = SubjectiveWindowForm::addAnswerItem(
            listWidget, a, m_acty, QSize(200, 244), kNormalCell, kNormalPicture, 3, true, false);
        // Items start at the normal size, and on_maxBtn_clicked() resizes only those that already
        // exist, so items arriving in a maximised window are enlarged here.
        if (isMaximized())
            item->setPictureSize(kMaxCell, kMaxPicture);
        // Registered before its downloads start, so that a finished picture can find its item by
        // student and question.
        m_answerItems[a.uid][a.qid] = item;
        for (const SubjectiveAnswers::Picture &p : a.pictures) {
            const QString local = SubjectiveAnswers::picturePath(a.uid, a.qid, p.fileName);
            if (local.isEmpty())
                continue;
            // Always fetched again: what is on disk may be an older answer's.
            if (QFile::exists(local))
                QFile::remove(local);
            SubjectiveAnswers::downloadPicture(p.url, local, a.uid, a.qid, this);
        }
    }
}

void QuestionSubjectiveDetailsWidget::downloadFinishedAddImage(int qid, QString uuid, QString path)
{
    // The list may have been emptied for another student during the download; without a matching
    // item the picture is not shown.
    if (QuestionSubjectivaItem *item = SubjectiveAnswers::itemFor(m_answerItems, uuid, qid))
        item->addImage(path);
}

void QuestionSubjectiveDetailsWidget::resizeItems(const QSize &cell, const QSize &picture)
{
    for (const auto &byQuestion : qAsConst(m_answerItems))
        for (QuestionSubjectivaItem *item : byQuestion)
            item->setPictureSize(cell, picture);
}

void QuestionSubjectiveDetailsWidget::on_minBtn_clicked()
{
    showMinimized();
}

void QuestionSubjectiveDetailsWidget::on_maxBtn_clicked()
{
    // Read once before anything changes, because isMaximized() gives the opposite answer after the
    // switch below.
    const bool toMax = !isMaximized();
    SubjectiveWindowForm::setMaximisedLook(maxBtn, backWidget, toMax);
    if (toMax) {
        showMaximized();
        resizeItems(kMaxCell, kMaxPicture);
    } else {
        showNormal();
        resizeItems(kNormalCell, kNormalPicture);
    }
}

void QuestionSubjectiveDetailsWidget::on_closeBtn_clicked()
{
    // Goes through closeEvent(), so this button and the window system's close both emit
    // closeDetailsWidget().
    close();
}

void QuestionSubjectiveDetailsWidget::on_okBtn_clicked()
{
    SubjectiveWindowForm::showTopic(m_topicPixmap, m_topicPath, this);
}

void QuestionSubjectiveDetailsWidget::closeEvent(QCloseEvent *event)
{
    // Directly connected slots run inside this window's own event handler, so they must not delete
    // it outright; deleteLater() is the way to do that.
    emit closeDetailsWidget();
    event->accept();
}
