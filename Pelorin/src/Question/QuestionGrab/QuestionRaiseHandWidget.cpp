/*
 * Gathers raised hands in a checkable list and hands the ticked students to the owner. A raise
 * enters through the model, whose count switches between the waiting page and the list; ticks come
 * back through the delegate and keep the OK button and the "select all" box in step. OK copies the
 * ticked students before closing, because every close empties the model. A flag set by the close
 * button lets the close handler tell a cancelled round from a close() by other code.
 */
#include "QuestionRaiseHandWidget.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QDebug>
#include <QHBoxLayout>
#include <QLabel>
#include <QListView>
#include <QPushButton>
#include <QSignalBlocker>
#include <QStackedWidget>
#include <QVBoxLayout>

#include "AnswerWindowForm.h"
#include "StudentDelegate.h"
#include "StudentModel.h"
#include "UserSession.h"

QuestionRaiseHandWidget::QuestionRaiseHandWidget(QWidget *parent)
    : QWidget(parent)
{
    setupForm();
    AnswerWindowForm::makeFloating(this);
    connect(allcheckBox, &QCheckBox::stateChanged, this, &QuestionRaiseHandWidget::allcheckBox_stateChanged);

    // Has no parent, so the destructor deletes it.
    m_model = new StudentModel(nullptr);
    connect(m_model, &StudentModel::countChanged, this, &QuestionRaiseHandWidget::countChanged);
    m_delegate = new StudentDelegate(3, listView);
    connect(m_delegate, &StudentDelegate::selectChanged, this, &QuestionRaiseHandWidget::selectChanged);

    AnswerWindowForm::setupStudentList(listView);
    listView->setItemDelegate(m_delegate);
    listView->setModel(m_model);
    listView->setSpacing(11);

    // Set by hand because countChanged has not run yet: the window starts as it looks with no
    // students.
    stackedWidget->setCurrentWidget(emptypage);
    allcheckBox->hide();
    rightlabel->hide();
}

QuestionRaiseHandWidget::~QuestionRaiseHandWidget()
{
    // The view is a child widget and is destroyed after this body, so it lets go of the model
    // before the model is deleted.
    listView->setModel(nullptr);
    delete m_model;
}

void QuestionRaiseHandWidget::setupForm()
{
    setObjectName(QStringLiteral("QuestionRaiseHandWidget"));
    setWindowTitle(tr("Raise hand answer"));
    resize(360, 480);
    QVBoxLayout *v = AnswerWindowForm::smallWindowFrame(this, tr("Single choice - raise hand"), &titlelabel, &closeBtn);
    v->setContentsMargins(12, 0, 12, 0);
    // The frame's layout must already sit on a widget, since that widget becomes the parent of the
    // pages and the bottom row.
    QWidget *backWidget = v->parentWidget();

    stackedWidget = new QStackedWidget(backWidget);
    stackedWidget->setObjectName(QStringLiteral("stackedWidget"));
    page = new QWidget(stackedWidget);
    page->setObjectName(QStringLiteral("page"));
    auto *pv = new QVBoxLayout(page);
    pv->setContentsMargins(0, 0, 0, 0);
    listView = new QListView(page);
    listView->setObjectName(QStringLiteral("listView"));
    listView->setStyleSheet(QStringLiteral("QListView{background:#EFEFEF;border:none;}"));
    pv->addWidget(listView);
    stackedWidget->addWidget(page);

    emptypage = new QWidget(stackedWidget);
    emptypage->setObjectName(QStringLiteral("emptypage"));
    auto *ev = new QVBoxLayout(emptypage);
    auto *emptyPicture = new QLabel(emptypage);
    emptyPicture->setPixmap(QPixmap(QStringLiteral(":/QuestionGrab/res/image/empty.svg")));
    auto *emptyText = new QLabel(tr("Waiting for students to raise their hands"), emptypage);
    emptyText->setStyleSheet(QStringLiteral("font-size:14px;color:#999999;"));
    ev->addStretch();
    ev->addWidget(emptyPicture, 0, Qt::AlignHCenter);
    ev->addWidget(emptyText, 0, Qt::AlignHCenter);
    ev->addStretch();
    stackedWidget->addWidget(emptypage);
    v->addWidget(stackedWidget, 1);

    auto *bottomWidget = new QWidget(backWidget);
    bottomWidget->setObjectName(QStringLiteral("bottomWidget"));
    bottomWidget->setFixedHeight(61);
    auto *bottom = new QHBoxLayout(bottomWidget);
    allcheckBox = new QCheckBox(tr("Select all"), bottomWidget);
    allcheckBox->setObjectName(QStringLiteral("allcheckBox"));
    allcheckBox->setStyleSheet(QStringLiteral(
        "QCheckBox{font-size:14px;}QCheckBox::indicator{width:13px;height:13px;}"
        "QCheckBox::indicator:unchecked{image:url(:/QuestionGrab/res/image/unchecked.svg);}"
        "QCheckBox::indicator:checked{image:url(:/QuestionGrab/res/image/checked.svg);}"));
    leftlabel = new QLabel(bottomWidget);
    leftlabel->setObjectName(QStringLiteral("leftlabel"));
    leftlabel->setFixedWidth(13);
    okBtn = AnswerWindowForm::redButton(tr("OK"), "okBtn", bottomWidget);
    okBtn->setEnabled(false);
    rightlabel = new QLabel(bottomWidget);
    rightlabel->setObjectName(QStringLiteral("rightlabel"));
    rightlabel->setFixedWidth(8);
    bottom->addWidget(allcheckBox);
    bottom->addWidget(leftlabel);
    bottom->addStretch();
    bottom->addWidget(okBtn);
    bottom->addWidget(rightlabel);
    v->addWidget(bottomWidget);
    // Links on_okBtn_clicked and on_closeBtn_clicked to the children with those object names. The
    // "select all" slot does not follow the on_ pattern, so the constructor connects it
    // explicitly.
    QMetaObject::connectSlotsByName(this);
}

// Swaps the bottom row along with the page: at 0 a fixed spacer stands where the box would be, and
// from 1 on the box and the right-hand spacer are shown instead.
void QuestionRaiseHandWidget::countChanged(int count)
{
    const bool any = count > 0;
    stackedWidget->setCurrentWidget(any ? page : emptypage);
    allcheckBox->setVisible(any);
    leftlabel->setVisible(!any);
    rightlabel->setVisible(any);
}

// The box is checked only while every row is ticked: with 3 rows, 2 ticks uncheck it and the third
// checks it. Without the blocker, unchecking it at 2 would run allcheckBox_stateChanged and clear
// those two ticks as well.
void QuestionRaiseHandWidget::selectChanged(const QString &id)
{
    okBtn->setEnabled(m_model->checkedCount() > 0);
    {
        // Only the box follows the ticks here; nobody is ticked or unticked.
        const QSignalBlocker blocker(allcheckBox);
        allcheckBox->setChecked(m_model->checkedCount() == m_model->rowCount());
    }
    qInfo() << "id ===================" << id;
}

// The state slot runs only if the box was checked. When just some students are ticked the box is
// already unchecked, so their ticks stay as they are.
void QuestionRaiseHandWidget::addRaiseStudent(const QString &uuid)
{
    // A raise from a tablet that has not joined shows an empty entry.
    m_model->addStudent(UserSession::instance()->findOnlineStudent(uuid));
    // Unticking the box clears every tick, so a newcomer is never left out
    // of a "select all" silently.
    allcheckBox->setCheckState(Qt::Unchecked);
    allcheckBox->setChecked(false);
}

void QuestionRaiseHandWidget::allcheckBox_stateChanged(int state)
{
    m_model->setAllChecked(state != Qt::Unchecked);
    // Counted again here because selectChanged answers to the delegate, not to the box.
    okBtn->setEnabled(m_model->checkedCount() > 0);
}

// Reads the copy made by OK, not the live ticks, so it still works after the window has closed and
// emptied its model. The copy lasts until the next OK or the close button.
QStringList QuestionRaiseHandWidget::getRaiseList() const
{
    QStringList ids;
    for (const KvMqtt::Student &s : m_chosen)
        ids << s.uuid;
    qInfo() << "sellIsr ====" << ids.size();
    return ids;
}

void QuestionRaiseHandWidget::setTitle(const QString &text)
{
    titlelabel->setText(text);
}

void QuestionRaiseHandWidget::on_okBtn_clicked()
{
    // The copy comes before the signal, so a directly connected slot can already call
    // getRaiseList(), and before close(), which clears the model.
    m_chosen = m_model->checkedStudents();
    emit beginRaiseQuestion();
    close();
}

void QuestionRaiseHandWidget::on_closeBtn_clicked()
{
    m_chosen.clear();
    // Must be set before close(), which runs closeEvent at once.
    m_closedByButton = true;
    close();
}

// Resets the window for the next round however it was closed. Only the close button's flag leads
// to endRaiseQuestion, and the flag is dropped again so that a later close() by the owner stays
// silent.
void QuestionRaiseHandWidget::closeEvent(QCloseEvent *event)
{
    if (m_closedByButton)
        emit endRaiseQuestion();
    m_model->clear();
    stackedWidget->setCurrentWidget(emptypage);
    m_closedByButton = false;
    okBtn->setEnabled(false);
    QWidget::closeEvent(event);
}
