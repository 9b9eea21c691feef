/*
 * Shows a list of students as tiles in a floating window with its own title row. The constructor
 * builds the form first, then hangs a model and a delegate on the list view; after that the owner
 * feeds students and a title in, and the model drives what the view draws. Nothing is reported
 * back: closing sends no signal of this class, and the students stay in the model until the next
 * list replaces them.
 */
#include "QuestionNoAnswerWidget.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QListView>
#include <QPushButton>
#include <QScroller>
#include <QVBoxLayout>

#include "AnswerWindowForm.h"
#include "StudentDelegate.h"
#include "StudentModel.h"

QuestionNoAnswerWidget::QuestionNoAnswerWidget(QWidget *parent)
    : QWidget(parent)
{
    // Has to come first, because the lines below use listView, which is null until the form is
    // built.
    setupForm();
    // A window of its own above the results window, not a child inside it.
    setWindowFlags(windowFlags() | Qt::Dialog);
    AnswerWindowForm::makeFloating(this);

    m_model = new StudentModel(this);
    // The view does not take ownership of a delegate, so the delegate gets the view as its parent
    // and is deleted with it.
    m_delegate = new StudentDelegate(2, listView);
    listView->setModel(m_model);
    listView->setItemDelegate(m_delegate);
    listView->setMouseTracking(true);
    listView->setSpacing(11);
    listView->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    listView->setAttribute(Qt::WA_AcceptTouchEvents);
    // The gesture is grabbed on the viewport, the widget that receives an item view's input.
    // TouchGesture reacts to fingers and leaves the mouse free for ordinary clicks.
    QScroller::grabGesture(listView->viewport(), QScroller::TouchGesture);
}

QuestionNoAnswerWidget::~QuestionNoAnswerWidget() = default;

void QuestionNoAnswerWidget::setupForm()
{
    setObjectName(QStringLiteral("QuestionNoAnswerWidget"));
    resize(610, 560);
    setWindowTitle(QStringLiteral("未作答"));

    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    backWidget = new QWidget(this);
    backWidget->setObjectName(QStringLiteral("backWidget"));
    backWidget->setStyleSheet(
        QStringLiteral("#backWidget{border-image:url(:/QuestionGrab/res/image/noanswer_back.png);}"));
    outer->addWidget(backWidget);
    auto *v = new QVBoxLayout(backWidget);
    v->setContentsMargins(10, 10, 10, 10);
    v->setSpacing(0);

    titleWidget = new QWidget(backWidget);
    titleWidget->setObjectName(QStringLiteral("titleWidget"));
    titleWidget->setFixedHeight(44);
    titleWidget->setAttribute(Qt::WA_StyledBackground);
    titleWidget->setStyleSheet(QStringLiteral(
        "#titleWidget{background:#FFFFFF;border-top-left-radius:5px;border-top-right-radius:5px;}"));
    auto *top = new QHBoxLayout(titleWidget);
    top->setContentsMargins(9, 0, 9, 0);
    titleLabel = AnswerWindowForm::titleLabel(QStringLiteral("未作答"), "titleLabel", titleWidget);
    closeBtn = new QPushButton(titleWidget);
    closeBtn->setObjectName(QStringLiteral("closeBtn"));
    closeBtn->setFixedSize(23, 23);
    closeBtn->setStyleSheet(QStringLiteral(
        "QPushButton{background:transparent;border:none;padding:5px;"
        "image:url(:/QuestionGrab/res/image/grab_dialog_close.svg);}"
        "QPushButton:hover,QPushButton:pressed{image:url(:/QuestionGrab/res/image/grab_dialog_close_press.svg);}"));
    top->addWidget(titleLabel);
    top->addStretch();
    top->addWidget(closeBtn);
    v->addWidget(titleWidget);

    widget_2 = new QWidget(backWidget);
    widget_2->setObjectName(QStringLiteral("widget_2"));
    auto *body = new QVBoxLayout(widget_2);
    body->setContentsMargins(3, 0, 0, 0);
    listView = new QListView(widget_2);
    listView->setObjectName(QStringLiteral("listView"));
    listView->setStyleSheet(QStringLiteral(
        "QListView{background:#F7F7F7;border:none;border-bottom-left-radius:5px;border-bottom-right-radius:5px;}"));
    listView->setViewMode(QListView::IconMode);
    // Adjust lays the tiles out again when the window is resized, and Static keeps the user from
    // dragging them out of place.
    listView->setResizeMode(QListView::Adjust);
    listView->setMovement(QListView::Static);
    listView->setEditTriggers(QAbstractItemView::NoEditTriggers);
    listView->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    body->addWidget(listView);
    widget_2->setAttribute(Qt::WA_StyledBackground);
    widget_2->setStyleSheet(QStringLiteral(
        "#widget_2{background:#F7F7F7;border-bottom-left-radius:5px;border-bottom-right-radius:5px;}"));
    // The stretch of 1 gives the list the height that the title row leaves: at 560 high, less two
    // margins of 10 and the 44 of the title, that is 496.
    v->addWidget(widget_2, 1);

    // Ties on_closeBtn_clicked to the child whose object name is "closeBtn". It must run after the
    // button exists and is named; renaming one side alone breaks the link at run time, not at
    // compile time.
    QMetaObject::connectSlotsByName(this);
}

void QuestionNoAnswerWidget::setStudentList(const QList<KvMqtt::Student> &students)
{
    m_model->setStudents(students);
}

void QuestionNoAnswerWidget::setTitle(const QString &title)
{
    titleLabel->setText(title);
}

void QuestionNoAnswerWidget::on_closeBtn_clicked()
{
    close();
}
