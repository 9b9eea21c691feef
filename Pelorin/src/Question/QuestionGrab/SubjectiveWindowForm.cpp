/*
 * Builds the shared parts of the subjective answer windows: floating window setup, title row,
 * background frame, red buttons and a list with one configured widget per answer. The builders
 * return widgets that the caller places in its own layouts. Object names tie the pieces together,
 * because the style sheets select by them: setMaximisedLook needs a button named maxBtn and a
 * widget that already has a layout, which is what titleRow and backWidget produce. Answer pictures
 * and the topic picture open in the one preview that QuestionGrabDlg hands out.
 */
#include "SubjectiveWindowForm.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QScroller>
#include <QScrollBar>
#include <QVBoxLayout>

#include "KvPhotoPreviewWidget.h"
#include "NcFramelessHelper.h"
#include "QuestionGrabDlg.h"
#include "QuestionSubjectivaItem.h"
#include "SubjectiveAnswers.h"

namespace SubjectiveWindowForm {

namespace {

QPushButton *titleButton(const char *name, const QString &icon, QWidget *parent)
{
    auto *b = new QPushButton(parent);
    b->setObjectName(QLatin1String(name));
    b->setFixedSize(15, 15);
    b->setStyleSheet(QStringLiteral("#%1{image: url(:/QuestionGrab/res/image/%2.svg);border:0px;}"
                                    "#%1:pressed{image: url(:/QuestionGrab/res/image/%2_press.svg);}")
                         .arg(QLatin1String(name), icon));
    return b;
}

} // namespace

void makeFloating(QWidget *window)
{
    // The new flag is added to the existing ones, so the window type survives. Changing flags
    // hides a visible window in Qt, so this belongs before the first show.
    window->setWindowFlags(window->windowFlags() | Qt::FramelessWindowHint);
    window->setAttribute(Qt::WA_TranslucentBackground);
    auto *frameless = new NcFramelessHelper(window);
    frameless->setMovable(true);
    frameless->setResizable(false);
    frameless->attachWidget(window);
}

// The three button pointers are written unconditionally, so none may be null. The buttons and the
// label are children of the returned widget and go away with it; their signals are left for the
// caller to connect.
QWidget *titleRow(QWidget *parent, const QString &title, const char *labelName, QPushButton **minBtn,
                  QPushButton **maxBtn, QPushButton **closeBtn)
{
    auto *titleWidget = new QWidget(parent);
    titleWidget->setObjectName(QStringLiteral("titleWidget"));
    titleWidget->setFixedHeight(44);
    titleWidget->setStyleSheet(QStringLiteral("#titleWidget{background:#FFFFFF;border-top-left-radius:5px;"
                                              "border-top-right-radius:5px;border-bottom:1px solid #F3F3F3;}"));
    auto *row = new QHBoxLayout(titleWidget);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    // This gap takes index 0 of the row and the label index 1, so a widget inserted at index 2
    // lands directly after the label and before the stretch.
    row->addSpacing(10);
    auto *label = new QLabel(title, titleWidget);
    label->setObjectName(QLatin1String(labelName));
    // A title containing markup characters is shown literally instead of being rendered as rich
    // text.
    label->setTextFormat(Qt::PlainText);
    label->setStyleSheet(QStringLiteral("font-size:16px;color:#333333;"));
    row->addWidget(label);
    row->addStretch();
    *minBtn = titleButton("minBtn", QStringLiteral("btn_min"), titleWidget);
    *maxBtn = titleButton("maxBtn", QStringLiteral("btn_max"), titleWidget);
    *closeBtn = titleButton("closeBtn", QStringLiteral("btn_close"), titleWidget);
    row->addWidget(*minBtn);
    row->addSpacing(17);
    row->addWidget(*maxBtn);
    row->addSpacing(17);
    row->addWidget(*closeBtn);
    row->addSpacing(20);
    return titleWidget;
}

QPushButton *redButton(const QString &text, const char *name, QWidget *parent)
{
    auto *b = new QPushButton(text, parent);
    b->setObjectName(QLatin1String(name));
    b->setFixedSize(105, 30);
    b->setStyleSheet(QStringLiteral("QPushButton{background:#DE6F6F;border-radius:4px;font-size:14px;color:white;}"
                                    "QPushButton:pressed{background:#BA5757;}"
                                    "QPushButton:disabled{background:#CCCCCC;}"));
    return b;
}

// The widget is a child of window but is not added to a layout here. Its own layout must exist
// before setMaximisedLook is called, which dereferences it.
QWidget *backWidget(QWidget *window)
{
    auto *back = new QWidget(window);
    back->setObjectName(QStringLiteral("backWidget"));
    back->setStyleSheet(QStringLiteral("#backWidget{border-image: url(:/QuestionGrab/res/image/img_back.png);}"));
    auto *v = new QVBoxLayout(back);
    v->setSpacing(0);
    v->setContentsMargins(15, 15, 15, 15);
    return back;
}

// Changes only the look; the window state and the decision which look applies stay with the
// caller. Margins go from 15 to 0 when maximised, so the content then reaches the window's edges.
void setMaximisedLook(QPushButton *maxBtn, QWidget *backWidget, bool maximised)
{
    const QString icon = maximised ? QStringLiteral("btn_redu") : QStringLiteral("btn_max");
    maxBtn->setFixedSize(maximised ? QSize(20, 20) : QSize(15, 15));
    maxBtn->setStyleSheet(QStringLiteral("#maxBtn{image: url(:/QuestionGrab/res/image/%1.svg);border:0px;}"
                                         "#maxBtn:pressed{image: url(:/QuestionGrab/res/image/%1_press.svg);}")
                              .arg(icon));
    backWidget->setStyleSheet(maximised ? QStringLiteral("#backWidget{background-color: rgb(234,234,234);}")
                                        : QStringLiteral("#backWidget{border-image: url(:/KvPhotoUpload/res/image/img_bg.png);}"));
    const int m = maximised ? 0 : 15;
    backWidget->layout()->setContentsMargins(m, m, m, m);
}

void setupAnswerList(QListWidget *list)
{
    list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    list->verticalScrollBar()->setSingleStep(5);
    // The gesture is grabbed on the viewport because that is the widget of a scroll area that
    // receives the mouse events.
    QScroller::grabGesture(list->viewport(), QScroller::LeftMouseButtonGesture);
}

QString thinScrollBarStyle(const QString &track)
{
    return QStringLiteral("QScrollBar:vertical{width:4px;background:%1;margin:0px;}"
                          "QScrollBar::handle:vertical{background:rgba(0,0,0,64);border-radius:2px;min-height:20px;}"
                          "QScrollBar::handle:vertical:hover{background:rgba(0,0,0,128);}"
                          "QScrollBar::add-line:vertical,QScrollBar::sub-line:vertical{height:0px;}")
        .arg(track);
}

// Creates the list entry and the widget shown in it as a pair, and returns the widget so the
// caller can add pictures to it later. The entry's size starts as entryHint; the widget gets the
// entry through setListItem. Every call appends, so filling a list anew needs it cleared first.
QuestionSubjectivaItem *addAnswerItem(QListWidget *list, const SubjectiveAnswers::Answer &answer,
                                      const QString &acty, const QSize &entryHint, const QSize &cell,
                                      const QSize &picture, int columns, bool detail, bool withEvaluation)
{
    auto *entry = new QListWidgetItem;
    entry->setSizeHint(entryHint);
    auto *item = new QuestionSubjectivaItem(nullptr);
    if (detail)
        item->setDetailMode(true);
    if (withEvaluation)
        item->setEvaluate(answer.evaluate);
    QObject::connect(item, &QuestionSubjectivaItem::sizeChanged, list->viewport(), [list]() { list->viewport()->update(); });
    // With list as context the connection ends when the list is destroyed. The lambda captures
    // nothing and fetches the preview at each click.
    QObject::connect(item, &QuestionSubjectivaItem::previewPicture, list,
                     [](const QVector<QString> &paths, const QStringList &selectable) {
                         KvPhotoPreviewWidget *preview = QuestionGrabDlg::sharedPreview();
                         preview->setImagePaths(paths);
                         preview->setSelectImagePaths(selectable);
                         preview->raise();
                         preview->show();
                     });
    // Zero or a negative value keeps the item's own column count.
    if (columns > 0)
        item->setColumnCount(columns);
    item->setActyGuid(acty);
    item->setStudentId(answer.uid);
    item->setQuestionId(answer.qid);
    item->setSpaceVisible(false);
    item->setBackMargins(0, 0, 0, 0);
    item->setPictureSize(cell, picture);
    item->setBottomSpaceLine(true, false);
    item->setListItem(entry);
    item->setAnswerText(answer.text);
    item->setTitle(answer.title);
    // The entry has to be in the list before setItemWidget, which finds the entry's row through
    // the list. From then on the list owns both the entry and the widget, which was created
    // without a parent for that reason.
    list->addItem(entry);
    list->setItemWidget(entry, item);
    return item;
}

// The path is in and out: the first call with an empty path writes the picture and stores the file
// name, and later calls reuse that file without looking at picture. A caller with a new question
// picture must therefore clear its path first.
void showTopic(const QPixmap &picture, QString &path, QWidget *owner)
{
    Q_UNUSED(owner)
    KvPhotoPreviewWidget *preview = QuestionGrabDlg::sharedPreview();
    preview->setTitle(QCoreApplication::translate("QuestionSubjectiveAllAnswerWidget", "view topic"));
    if (path.isEmpty()) {
        path = QStringLiteral("topic.png");
        picture.save(path);
    }
    preview->setImagePath(path);
    preview->setOperatorVisible(false);
    preview->setSelectVisible(false);
    preview->raise();
    preview->show();
}

} // namespace SubjectiveWindowForm
