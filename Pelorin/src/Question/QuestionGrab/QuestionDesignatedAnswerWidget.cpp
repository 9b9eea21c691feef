/*
 * Shows the students of a chosen class as a tickable list and reports, when the window closes,
 * whether the choice was confirmed. The combo box picks the class, classComboBoxChanged refills
 * m_model from the session, and the list view displays that model. The delegate reports ticks, and
 * the model's count of them enables OK. Both buttons end in closeEvent, where m_confirmed decides
 * which signal goes out; the receiver can then read the choice with getSelectedStudents.
 */
#include "QuestionDesignatedAnswerWidget.h"

#include <QAbstractItemView>
#include <QCloseEvent>
#include <QComboBox>
#include <QDebug>
#include <QHBoxLayout>
#include <QLabel>
#include <QListView>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

#include "AnswerWindowForm.h"
#include "ClassSession.h"
#include "StudentControl.h"
#include "StudentDelegate.h"
#include "StudentModel.h"
#include "UserSession.h"

QuestionDesignatedAnswerWidget::QuestionDesignatedAnswerWidget(QWidget *parent)
    : QWidget(parent)
{
    setupForm();
    AnswerWindowForm::makeFloating(this);

    // Model and control get no parent here, so the destructor has to delete them.
    m_model = new StudentModel(nullptr);
    m_delegate = new StudentDelegate(0, listView);
    connect(m_delegate, &StudentDelegate::selectChanged, this,
            [this](const QString &) { okBtn->setEnabled(m_model->checkedCount() > 0); });
    // Students who join, leave or change while the window exists follow
    // whatever class is shown.
    m_control = new StudentControl(nullptr);
    m_control->setModel(m_model);

    AnswerWindowForm::setupStudentList(listView);
    listView->setItemDelegate(m_delegate);
    listView->setModel(m_model);
    listView->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);

    // Reaches the popup window through the default view, before setView() below replaces that
    // view; the window itself stays.
    QWidget *popup = comboBox->view()->window();
    popup->setWindowFlags(Qt::Popup | Qt::FramelessWindowHint | Qt::NoDropShadowWindowHint);
    popup->setAttribute(Qt::WA_TranslucentBackground);
    m_classList = new QListWidget(this);
    m_classList->hide();
    // The combo box must take over the list's own model before the view is set: setView() would
    // otherwise push the combo box's model into the QListWidget, which does not allow its model to
    // be changed.
    comboBox->setModel(m_classList->model());
    comboBox->setView(m_classList);
    // activated comes from a choice by the user, not from filling the list, hence the direct call
    // at the end of the constructor.
    connect(comboBox, QOverload<int>::of(&QComboBox::activated), this,
            &QuestionDesignatedAnswerWidget::classComboBoxChanged);

    initClassList();
    // Row 0 is All with two or more classes, and the single class with one. With no class the
    // lookup gives an empty id, which leads to the online students.
    classComboBoxChanged(0);
}

QuestionDesignatedAnswerWidget::~QuestionDesignatedAnswerWidget()
{
    // The control works on m_model and goes first. The view is a child widget that outlives this
    // body, so it is detached before the model is deleted.
    delete m_control;
    listView->setModel(nullptr);
    delete m_model;
}

void QuestionDesignatedAnswerWidget::setupForm()
{
    setObjectName(QStringLiteral("QuestionDesignatedAnswerWidget"));
    setWindowTitle(tr("Designated answer"));
    resize(1310, 750);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    backWidget = new QWidget(this);
    backWidget->setObjectName(QStringLiteral("backWidget"));
    backWidget->setStyleSheet(QStringLiteral("#backWidget{border-image:url(:/QuestionGrab/res/image/img_back.png);}"));
    outer->addWidget(backWidget);
    auto *v = new QVBoxLayout(backWidget);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(0);

    auto *titleWidget = new QWidget(backWidget);
    titleWidget->setObjectName(QStringLiteral("titleWidget"));
    titleWidget->setStyleSheet(QStringLiteral(
        "#titleWidget{background:white;border-top-left-radius:5px;border-top-right-radius:5px;}"));
    auto *top = new QHBoxLayout(titleWidget);
    top->setContentsMargins(20, 10, 20, 10);
    label = AnswerWindowForm::titleLabel(tr("Designated answer"), "label", titleWidget);
    label_2 = new QLabel(tr("Please choose the students who answer"), titleWidget);
    label_2->setObjectName(QStringLiteral("label_2"));
    label_2->setStyleSheet(QStringLiteral("font-size:14px;color:#999999;"));
    comboBox = new QComboBox(titleWidget);
    comboBox->setObjectName(QStringLiteral("comboBox"));
    comboBox->setMinimumSize(292, 40);
    closeBtn = new QPushButton(titleWidget);
    closeBtn->setObjectName(QStringLiteral("closeBtn"));
    closeBtn->setFixedSize(30, 30);
    closeBtn->setStyleSheet(QStringLiteral(
        "QPushButton{border-image:url(:/QuestionGrab/res/image/btn_close.svg);}"
        "QPushButton:pressed{border-image:url(:/QuestionGrab/res/image/btn_close_press.svg);}"));
    top->addWidget(label);
    top->addWidget(label_2);
    top->addStretch();
    top->addWidget(comboBox);
    top->addSpacing(20);
    top->addWidget(closeBtn);
    v->addWidget(titleWidget);

    listView = new QListView(backWidget);
    listView->setObjectName(QStringLiteral("listView"));
    listView->setFrameShape(QFrame::NoFrame);
    v->addWidget(listView, 1);

    auto *bottomWidget = new QWidget(backWidget);
    bottomWidget->setObjectName(QStringLiteral("bottomWidget"));
    auto *bottom = new QHBoxLayout(bottomWidget);
    okBtn = AnswerWindowForm::redButton(tr("OK"), "okBtn", bottomWidget);
    okBtn->setEnabled(false);
    bottom->addStretch();
    bottom->addWidget(okBtn);
    bottom->addStretch();
    v->addWidget(bottomWidget);
    // Needs okBtn and closeBtn to exist under these names; it ties them to on_okBtn_clicked() and
    // on_closeBtn_clicked().
    QMetaObject::connectSlotsByName(this);
}

void QuestionDesignatedAnswerWidget::initClassList()
{
    m_classList->clear();
    const QList<ClassInfo> classes = ClassSession::instance()->selectedClasses();
    // Three classes give four rows, one class gives one. The empty id of the All row is what
    // classComboBoxChanged() takes as no particular class.
    if (classes.size() >= 2) {
        auto *all = new QListWidgetItem(tr("All"));
        all->setData(ClassIdRole, QString());
        m_classList->addItem(all);
    }
    for (const ClassInfo &c : classes) {
        auto *item = new QListWidgetItem(c.className());
        item->setData(ClassIdRole, c.classId());
        m_classList->addItem(item);
    }
    for (int i = 0; i < m_classList->count(); ++i)
        m_classList->item(i)->setTextAlignment(Qt::AlignCenter);
    comboBox->setVisible(!classes.isEmpty());
}

void QuestionDesignatedAnswerWidget::classComboBoxChanged(int index)
{
    m_model->clear();
    const QString classId = comboBox->itemData(index, ClassIdRole).toString();
    qInfo() << "index ==============" << classId;
    UserSession *users = UserSession::instance();
    // The class roster is used if mode is not 0 and a class id is known; otherwise, as for the All
    // row, the online students are listed.
    const QList<KvMqtt::Student> students = ClassSession::instance()->mode != 0 && !classId.isEmpty()
                                                ? users->classStudents(classId)
                                                : users->onlineStudents();
    for (const KvMqtt::Student &s : students)
        m_model->addStudent(s);
}

// Reads the ticks from the model, so it still works in a slot of designatedFinished. Without ticks
// the list is empty.
QStringList QuestionDesignatedAnswerWidget::getSelectedStudents() const
{
    QStringList ids;
    for (const KvMqtt::Student &s : m_model->checkedStudents())
        ids << s.uuid;
    return ids;
}

void QuestionDesignatedAnswerWidget::on_closeBtn_clicked()
{
    close();
}

void QuestionDesignatedAnswerWidget::on_okBtn_clicked()
{
    // Set before close(), which runs closeEvent() before it returns.
    m_confirmed = true;
    close();
}

void QuestionDesignatedAnswerWidget::closeEvent(QCloseEvent *event)
{
    if (m_confirmed)
        emit designatedFinished();
    else
        emit closeDesignatedAnswer();
    // Reset so that closing the next showing without OK counts as cancelled.
    m_confirmed = false;
    // The ticks stay for the next showing, but OK waits for a new tick.
    okBtn->setEnabled(false);
    QWidget::closeEvent(event);
}
