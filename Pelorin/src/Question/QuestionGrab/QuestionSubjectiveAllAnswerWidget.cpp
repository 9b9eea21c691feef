/*
 * Runs a window with submitting students on the left, one student's answers on the right and up to
 * two chosen students at the bottom for comparison. setSubmitStudent fills the left side and asks
 * for the first student's answers; later clicks ask for others. Replies come back through
 * HttpCallBack, which rebuilds the answer list and starts the picture downloads, and
 * downloadFinishedAddImage puts a finished picture into its block. answerItems finds a block by
 * student and question, contrastChips a chip by student. Each request carries m_acty, so it must
 * be set before the first one. Closing empties the window for its next use.
 */
#include "QuestionSubjectiveAllAnswerWidget.h"

#include <QCloseEvent>
#include <QCollator>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QHBoxLayout>
#include <QLabel>
#include <QListView>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QScroller>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>

#include "CloseLineEdit.h"
#include "HttpSession.h"
#include "KvNetworkManager.h"
#include "QuestionContrastWidget.h"
#include "QuestionGrabDlg.h"
#include "QuestionNoAnswerWidget.h"
#include "QuestionSubjectivaItem.h"
#include "StudentDelegate.h"
#include "StudentModel.h"
#include "SubjectiveAnswers.h"
#include "SubjectiveWindowForm.h"
#include "Toast.h"
#include "UserSession.h"

namespace {
// Also used in HttpCallBack to tell this reply from an answers reply.
const QString kNotCommittedPath = QStringLiteral("/classroom/v1/imageques/notcommitstu");
// The delegate draws a picture 10 px in from the left and top of its cell, so a cell needs at
// least 10 more each way: 568 + 10 = 578 and 355 + 10 = 365 fit exactly, while 864 x 540 in 874 x
// 560 leaves 10 px below.
const QSize kNormalCell(578, 365);
const QSize kNormalPicture(568, 355);
const QSize kMaxCell(874, 560);
const QSize kMaxPicture(864, 540);
} // namespace

QuestionSubjectiveAllAnswerWidget::QuestionSubjectiveAllAnswerWidget(QWidget *parent)
    : QWidget(parent)
{
    setupForm();
    SubjectiveWindowForm::makeFloating(this);
    // Has no parent, so the destructor deletes it. The preview below is shared and is not deleted
    // there.
    toast = new Toast(nullptr);
    preview = QuestionGrabDlg::sharedPreview();
    studentModel = new StudentModel(this);
    studentDelegate = new StudentDelegate(5, listView);
    connect(studentDelegate, &StudentDelegate::selectChanged, this, &QuestionSubjectiveAllAnswerWidget::selectionChanged);
    // A click on the student already current sends no new request.
    connect(studentDelegate, &StudentDelegate::clicked, this, [this](const QString &id) {
        if (id == currentId)
            return;
        currentId = id;
        getStudentAnswer(id);
    });
    listView->setModel(studentModel);
    listView->setItemDelegate(studentDelegate);
    listView->setMouseTracking(true);
    listView->setSpacing(10);
    listView->setViewMode(QListView::IconMode);
    listView->setFlow(QListView::LeftToRight);
    listView->setWrapping(true);
    listView->setResizeMode(QListView::Adjust);
    listView->setMovement(QListView::Static);
    listView->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    QScroller::grabGesture(listView->viewport(), QScroller::LeftMouseButtonGesture);

    SubjectiveWindowForm::setupAnswerList(listWidget);
    listWidget->setSpacing(20);
    QMetaObject::connectSlotsByName(this);
}

// contrastWidget and toast are created without a parent and would leak if not deleted here.
// noAnswerWidget is a child of this window and goes with it.
QuestionSubjectiveAllAnswerWidget::~QuestionSubjectiveAllAnswerWidget()
{
    clearAnswers();
    clearChips();
    delete contrastWidget;
    delete toast;
}

void QuestionSubjectiveAllAnswerWidget::setupForm()
{
    setObjectName(QStringLiteral("QuestionSubjectiveAllAnswerWidget"));
    setWindowTitle(QStringLiteral("璇澈教室"));
    resize(1310, 750);
    auto *outer = new QHBoxLayout(this);
    outer->setObjectName(QStringLiteral("horizontalLayout_2"));
    outer->setSpacing(0);
    outer->setContentsMargins(0, 0, 0, 0);
    backWidget = SubjectiveWindowForm::backWidget(this);
    outer->addWidget(backWidget);
    // The cast holds only as long as SubjectiveWindowForm::backWidget gives its widget a
    // QVBoxLayout.
    auto *v = static_cast<QVBoxLayout *>(backWidget->layout());
    QWidget *titleWidget = SubjectiveWindowForm::titleRow(backWidget, tr("Subjective - all answer"), "titlelabel",
                                                          &minBtn, &maxBtn, &closeBtn);
    // The title row hands back its buttons but not its label, so the label is found by the object
    // name passed in the call above.
    titlelabel = titleWidget->findChild<QLabel *>(QStringLiteral("titlelabel"));
    v->addWidget(titleWidget);

    auto *widget_2 = new QWidget(backWidget);
    widget_2->setObjectName(QStringLiteral("widget_2"));
    auto *h4 = new QHBoxLayout(widget_2);
    h4->setContentsMargins(0, 0, 0, 0);
    h4->setSpacing(19);

    auto *widget = new QWidget(widget_2);
    widget->setObjectName(QStringLiteral("widget"));
    widget->setStyleSheet(QStringLiteral("#widget{background:#FFFFFF;}"));
    auto *left = new QVBoxLayout(widget);
    auto *widget_4 = new QWidget(widget);
    widget_4->setObjectName(QStringLiteral("widget_4"));
    widget_4->setMinimumHeight(30);
    auto *head = new QHBoxLayout(widget_4);
    head->setContentsMargins(0, 0, 0, 0);
    auto *label_3 = new QLabel(tr("Answers"), widget_4);
    label_3->setObjectName(QStringLiteral("label_3"));
    label_3->setStyleSheet(QStringLiteral("font-size:16px;color:#333333;"));
    auto *label_4 = new QLabel(tr("Click an avatar to see the answer"), widget_4);
    label_4->setObjectName(QStringLiteral("label_4"));
    label_4->setStyleSheet(QStringLiteral("font-size:14px;color:#999999;"));
    head->addWidget(label_3);
    head->addWidget(label_4);
    head->addStretch();
    left->addWidget(widget_4);
    listView = new QListView(widget);
    listView->setObjectName(QStringLiteral("listView"));
    listView->setStyleSheet(QStringLiteral("QListView{border:none;}"));
    left->addWidget(listView, 1);
    h4->addWidget(widget, 1);

    auto *widget_3 = new QWidget(widget_2);
    widget_3->setObjectName(QStringLiteral("widget_3"));
    widget_3->setStyleSheet(SubjectiveWindowForm::thinScrollBarStyle(QStringLiteral("#FFFFFF"))
                            + QStringLiteral("#widget_3{background:#FFFFFF;}"));
    auto *right = new QVBoxLayout(widget_3);
    auto *widget_5 = new QWidget(widget_3);
    widget_5->setObjectName(QStringLiteral("widget_5"));
    widget_5->setMinimumHeight(30);
    auto *nameRow = new QHBoxLayout(widget_5);
    nameRow->setContentsMargins(0, 0, 0, 0);
    nameRow->addSpacing(10);
    namelabel = new QLabel(widget_5);
    namelabel->setObjectName(QStringLiteral("namelabel"));
    namelabel->setTextFormat(Qt::PlainText);
    namelabel->setMinimumWidth(200);
    namelabel->setStyleSheet(QStringLiteral("font-size:16px;color:#333333;"));
    nameRow->addWidget(namelabel);
    nameRow->addStretch();
    right->addWidget(widget_5);
    listWidget = new QListWidget(widget_3);
    listWidget->setObjectName(QStringLiteral("listWidget"));
    listWidget->setStyleSheet(QStringLiteral("QListWidget{border:none;background:#FFFFFF;}QListWidget::item{border:none;}"));
    right->addWidget(listWidget, 1);
    h4->addWidget(widget_3, 2);
    v->addWidget(widget_2, 1);

    auto *bottomWidget = new QWidget(backWidget);
    bottomWidget->setObjectName(QStringLiteral("bottomWidget"));
    bottomWidget->setFixedHeight(50);
    bottomWidget->setStyleSheet(QStringLiteral("#bottomWidget{background:#FFFFFF;border-bottom-left-radius:5px;"
                                               "border-bottom-right-radius:5px;border-top:1px solid #F3F3F3;}"));
    auto *h3 = new QHBoxLayout(bottomWidget);
    h3->setObjectName(QStringLiteral("horizontalLayout_3"));
    h3->setSpacing(0);
    h3->setContentsMargins(0, 0, 0, 0);
    contraseWidget = new QWidget(bottomWidget);
    contraseWidget->setObjectName(QStringLiteral("contraseWidget"));
    contraseWidget->setMinimumWidth(360);
    chipLayout = new QHBoxLayout(contraseWidget);
    chipLayout->setObjectName(QStringLiteral("horizontalLayout_8"));
    chipLayout->setSpacing(10);
    chipLayout->setContentsMargins(20, 0, 0, 0);
    // The stretch stays the last entry, as chips are inserted at position 0. It keeps them to the
    // left and means the layout holds an entry that is not a widget.
    chipLayout->addStretch();
    h3->addWidget(contraseWidget);
    h3->addStretch();
    okBtn = SubjectiveWindowForm::redButton(tr("Compare"), "okBtn", bottomWidget);
    okBtn->setEnabled(false);
    h3->addWidget(okBtn);
    auto *label_2 = new QLabel(tr("Pick 2 students to compare"), bottomWidget);
    label_2->setObjectName(QStringLiteral("label_2"));
    label_2->setStyleSheet(QStringLiteral("font-size:14px;color:#333333;"));
    h3->addWidget(label_2);
    h3->addStretch();
    viewTopicBtn = SubjectiveWindowForm::redButton(tr("View topic"), "viewTopicBtn", bottomWidget);
    h3->addWidget(viewTopicBtn);
    h3->addSpacing(10);
    noAnswerBtn = SubjectiveWindowForm::redButton(tr("noAnswer"), "noAnswerBtn", bottomWidget);
    h3->addWidget(noAnswerBtn);
    h3->addSpacing(9);
    v->addWidget(bottomWidget);
}

void QuestionSubjectiveAllAnswerWidget::setTitle(const QString &title)
{
    titlelabel->setText(title);
}

void QuestionSubjectiveAllAnswerWidget::setTopicImage(const QPixmap &picture, const QString &path)
{
    topicPixmap = picture;
    topicPath = path;
}

// Replaces the given order with one sorted by name, both in the model and in submitIds. An empty
// list clears the model's students but asks for no answers.
void QuestionSubjectiveAllAnswerWidget::setSubmitStudent(const QList<QString> &ids)
{
    submitIds = ids;
    QList<KvMqtt::Student> records;
    for (const QString &id : ids) {
        KvMqtt::Student s = UserSession::instance()->findOnlineStudent(id);
        if (s.uuid.isEmpty())
            s.uuid = id; // not in the roster: shown without a name
        records << s;
    }
    // Compares by the rules of the Chinese locale, not by character code. The sort is stable, so
    // students with equal names, including those without one, keep the order they were given in.
    QCollator collator{QLocale(QLocale::Chinese, QLocale::China)};
    std::stable_sort(records.begin(), records.end(), [&collator](const KvMqtt::Student &a, const KvMqtt::Student &b) {
        return collator.compare(a.name, b.name) < 0;
    });
    // Rebuilt from the sorted records so that first() below is the student shown first in the
    // list.
    submitIds.clear();
    for (const KvMqtt::Student &s : qAsConst(records))
        submitIds << s.uuid;
    studentModel->setStudents(records);
    if (!submitIds.isEmpty()) {
        currentId = submitIds.first();
        getStudentAnswer(currentId);
    }
}

void QuestionSubjectiveAllAnswerWidget::setNoAnswerCount(int n)
{
    noAnswerBtn->setText(tr("noAnswer") + QLatin1Char('(') + QString::number(n) + QLatin1Char(')'));
}

void QuestionSubjectiveAllAnswerWidget::getStudentAnswer(const QString &id)
{
    qInfo() << "subjective answers of" << id << "m_acty" << m_acty;
    // The reply may come after this window is gone; the guarded pointer is then null and the reply
    // is dropped.
    const QPointer<QuestionSubjectiveAllAnswerWidget> self(this);
    SubjectiveAnswers::request(m_acty, id, [self](const HttpResult &result) {
        if (self)
            self->HttpCallBack(result);
    }, id);
}

void QuestionSubjectiveAllAnswerWidget::getNoAnswerStudentList()
{
    const QPointer<QuestionSubjectiveAllAnswerWidget> self(this);
    // Encoded so that characters such as & or + in the value cannot break up the query.
    const QString query = QStringLiteral("actyguid=") + QString::fromLatin1(QUrl::toPercentEncoding(m_acty));
    KvNetworkManager::instance()->httpGet(kNotCommittedPath, query, [self](const HttpResult &result) {
        if (self)
            self->HttpCallBack(result);
    }, QString(), QJsonValue(), HttpSession::instance()->baseUrl());
}

// The list is emptied first, so no entry still refers to a widget that is being deleted. The map
// must be emptied too: a picture that finishes later then finds no block, not a dangling pointer.
void QuestionSubjectiveAllAnswerWidget::clearAnswers()
{
    listWidget->clear();
    for (const auto &byQuestion : qAsConst(answerItems))
        qDeleteAll(byQuestion);
    answerItems.clear();
}

// Gives the blocks in the order shown, which the map answerItems does not keep. Entries without
// such a widget are left out.
QList<QuestionSubjectivaItem *> QuestionSubjectiveAllAnswerWidget::items() const
{
    QList<QuestionSubjectivaItem *> out;
    for (int i = 0; i < listWidget->count(); ++i)
        if (auto *item = qobject_cast<QuestionSubjectivaItem *>(listWidget->itemWidget(listWidget->item(i))))
            out << item;
    return out;
}

// Takes the replies of both requests and tells them apart by path. An answers reply that cannot be
// read leaves the present list standing, because the old blocks are removed only after readReply
// has succeeded.
void QuestionSubjectiveAllAnswerWidget::HttpCallBack(const HttpResult &result)
{
    qDebug() << "answers window reply" << result.httpStatus << result.code << result.path;
    if (result.path == kNotCommittedPath) {
        readNotCommitted(result);
        return;
    }
    QList<SubjectiveAnswers::Answer> answers;
    if (!SubjectiveAnswers::readReply(result, &answers))
        return;
    clearAnswers();
    const bool maximised = isMaximized();
    QString lastUid;
    for (const SubjectiveAnswers::Answer &a : answers) {
        QuestionSubjectivaItem *item = SubjectiveWindowForm::addAnswerItem(
            listWidget, a, m_acty, QSize(200, 120), kNormalCell, kNormalPicture, 0, false, true);
        // Blocks are built at the normal size. on_maxBtn_clicked resizes just the blocks that
        // exist at that moment, so new ones in a maximised window need it here.
        if (maximised)
            item->setPictureSize(kMaxCell, kMaxPicture);
        // Must be entered before the downloads below are started, since a finished picture looks
        // for its block here.
        answerItems[a.uid][a.qid] = item;
        listWidget->scrollToTop();
        lastUid = a.uid;
        for (const SubjectiveAnswers::Picture &p : a.pictures) {
            const QString local = SubjectiveAnswers::picturePath(a.uid, a.qid, p.fileName);
            // A picture for which no local path could be formed is skipped, and the others still
            // load.
            if (!local.isEmpty())
                SubjectiveAnswers::downloadPicture(p.url, local, a.uid, a.qid, this);
        }
    }
    if (!lastUid.isEmpty())
        namelabel->setText(UserSession::instance()->findOnlineStudent(lastUid).name);
}

// With answerMode 0 only students also found in unsubmittedIds are kept: a reply with A, B and C
// and a set of B and C gives a count of 2. Other modes keep the whole reply. A refused reply
// changes neither the count nor the window.
void QuestionSubjectiveAllAnswerWidget::readNotCommitted(const HttpResult &result)
{
    if (result.httpStatus != 200 || result.code != 200) {
        qWarning().noquote() << "students without answer refused: HTTP" << result.httpStatus << "code" << result.code
                             << result.msg << result.errorMsg;
        return;
    }
    QList<KvMqtt::Student> kept;
    for (const QJsonValue &v : result.dataArray) {
        const QString id = v.toObject().value(QStringLiteral("userId")).toString();
        if (answerMode == 0 && !unsubmittedIds.contains(id))
            continue;
        KvMqtt::Student s = UserSession::instance()->findOnlineStudent(id);
        if (s.uuid.isEmpty())
            s.uuid = id;
        kept << s;
    }
    setNoAnswerCount(kept.size());
    // With nobody left the button shows (0) and no list opens.
    if (kept.isEmpty())
        return;
    // noAnswerWidget must exist by the time a non-empty reply is read; on_noAnswerBtn_clicked
    // creates it.
    noAnswerWidget->setStudentList(kept);
    noAnswerWidget->show();
}

// Finds no block when the list has since been cleared or filled with another student, and the
// picture is then not shown.
void QuestionSubjectiveAllAnswerWidget::downloadFinishedAddImage(int qid, QString uuid, QString path)
{
    if (QuestionSubjectivaItem *item = SubjectiveAnswers::itemFor(answerItems, uuid, qid))
        item->addImage(path);
}

QList<CloseLineEdit *> QuestionSubjectiveAllAnswerWidget::chipsInOrder() const
{
    QList<CloseLineEdit *> out;
    // The layout's stretch has no widget, so the cast gives null and it is passed over.
    for (int i = 0; i < chipLayout->count(); ++i)
        if (auto *chip = qobject_cast<CloseLineEdit *>(chipLayout->itemAt(i)->widget()))
            out << chip;
    return out;
}

// Called when a student's tick changes, and reads the new state from the model. The student's
// answers are fetched whether the tick was set, removed or refused. Setting it adds a chip,
// removing it takes the chip away, and Compare is enabled at exactly two chips.
void QuestionSubjectiveAllAnswerWidget::selectionChanged(const QString &id)
{
    KvMqtt::Student s = studentModel->findStudent(id);
    getStudentAnswer(id);
    // With A and B chosen, ticking C finds two chips, so C's tick is taken back in the model and a
    // message is shown.
    if (s.checked && contrastChips.size() >= 2) {
        s.checked = false;
        studentModel->updateStudent(s);
        toast->showTip(tr("Contrast up to 2 screens at the same time"), 0, this);
        return;
    }
    if (s.checked) {
        // Keeps a student from getting a second chip, which would replace the first in the map and
        // leave it behind in the layout.
        if (contrastChips.contains(id))
            return;
        auto *chip = new CloseLineEdit(s.name, QStringLiteral(":/QuestionGrab/res/image/lineEdit_close.svg"),
                                       contraseWidget);
        chip->setData(id);
        connect(chip, &CloseLineEdit::closeLineEdit, this, [this, chip]() { removeChip(chip->data()); });
        // The newest chip goes to the far left.
        chipLayout->insertWidget(0, chip);
        contrastChips.insert(id, chip);
        okBtn->setEnabled(contrastChips.size() == 2);
        return;
    }
    // take() gives null for a student without a chip, so nothing happens then. At most two chips
    // existed, so after a removal Compare can always be disabled without counting.
    if (CloseLineEdit *chip = contrastChips.take(id)) {
        chipLayout->removeWidget(chip);
        chip->deleteLater();
        okBtn->setEnabled(false);
    }
}

// Reached from a chip's own close button. The tick in the model has to go as well, or the list
// would show a chosen student without a chip; a student no longer in the model just loses the
// chip.
void QuestionSubjectiveAllAnswerWidget::removeChip(const QString &id)
{
    KvMqtt::Student s = studentModel->findStudent(id);
    if (!s.uuid.isEmpty()) {
        s.checked = false;
        studentModel->updateStudent(s);
    }
    if (CloseLineEdit *chip = contrastChips.take(id)) {
        chipLayout->removeWidget(chip);
        // Its own close button is still on the stack.
        chip->deleteLater();
    }
    okBtn->setEnabled(false);
}

// Deletes at once, unlike removeChip, so do not call it from a chip's own signal. The ticks in the
// model are left alone; closeEvent clears the model itself.
void QuestionSubjectiveAllAnswerWidget::clearChips()
{
    for (CloseLineEdit *chip : qAsConst(contrastChips)) {
        chipLayout->removeWidget(chip);
        delete chip;
    }
    contrastChips.clear();
}

void QuestionSubjectiveAllAnswerWidget::on_minBtn_clicked()
{
    showMinimized();
}

void QuestionSubjectiveAllAnswerWidget::on_maxBtn_clicked()
{
    // Read before the window changes state, because the later lines all depend on the state being
    // switched to.
    const bool toMax = !isMaximized();
    SubjectiveWindowForm::setMaximisedLook(maxBtn, backWidget, toMax);
    if (toMax)
        showMaximized();
    else
        showNormal();
    for (const auto &byQuestion : qAsConst(answerItems))
        for (QuestionSubjectivaItem *item : byQuestion)
            item->setPictureSize(toMax ? kMaxCell : kNormalCell, toMax ? kMaxPicture : kNormalPicture);
}

void QuestionSubjectiveAllAnswerWidget::on_closeBtn_clicked()
{
    close();
}

void QuestionSubjectiveAllAnswerWidget::on_okBtn_clicked()
{
    // Made at the first comparison and then reused. The connection is made in the same place so
    // that repeated clicks do not add more of them; when the comparison closes, the current
    // student's answers are fetched again.
    if (!contrastWidget) {
        contrastWidget = new QuestionContrastWidget(nullptr);
        connect(contrastWidget, &QuestionContrastWidget::closeContrastWidget, this,
                [this]() { getStudentAnswer(currentId); });
    }
    if (contrastChips.size() != 2)
        return;
    // The sides follow the order of the ids, not of the ticks: choosing b and then a still passes
    // a first.
    const QStringList ids = contrastChips.keys(); // ascending
    contrastWidget->setActyGuid(m_acty);
    contrastWidget->setStudents(ids.at(0), ids.at(1));
    contrastWidget->setScreenshot(topicPixmap, QString());
    contrastWidget->show();
    contrastWidget->showMaximizedWindow();
}

void QuestionSubjectiveAllAnswerWidget::on_viewTopicBtn_clicked()
{
    SubjectiveWindowForm::showTopic(topicPixmap, topicPath, this);
}

void QuestionSubjectiveAllAnswerWidget::on_noAnswerBtn_clicked()
{
    getNoAnswerStudentList();
    if (!noAnswerWidget)
        noAnswerWidget = new QuestionNoAnswerWidget(this);
}

// Puts the window back to empty: downloaded files, answer blocks, students, chips and the two
// dependent windows. The signal comes after that, so a directly connected slot finds the lists
// already cleared.
void QuestionSubjectiveAllAnswerWidget::closeEvent(QCloseEvent *event)
{
    // Removes the whole answers folder with everything in it, so nothing that must outlast this
    // window may be kept there.
    QDir folder(SubjectiveAnswers::folder());
    if (folder.exists())
        folder.removeRecursively();
    clearAnswers();
    studentModel->clear();
    clearChips();
    namelabel->clear();
    okBtn->setEnabled(false);
    if (noAnswerWidget)
        noAnswerWidget->close();
    if (contrastWidget)
        contrastWidget->close();
    // Has to be filled again before the next request in answerMode 0, or every student in the
    // reply would be filtered out.
    unsubmittedIds.clear();
    emit closeDetailsWidget();
    event->accept();
}
