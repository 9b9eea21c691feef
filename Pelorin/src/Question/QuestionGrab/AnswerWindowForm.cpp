/*
 * Holds the building blocks that give small answer windows the same look: the frameless window
 * setup, the frame with title and close button, the buttons and labels, the student list and the
 * avatar picture. smallWindowFrame() puts several of them together and returns the layout into
 * which the caller adds its own content. The functions keep no state and connect no signals, so
 * what a button does is up to the caller. The widgets they create belong to the parent passed in.
 */
#include "AnswerWindowForm.h"

#include <QLabel>
#include <QListView>
#include <QPixmap>
#include <QPushButton>
#include <QScroller>
#include <QHBoxLayout>
#include <QVBoxLayout>

#include "NcFramelessHelper.h"
#include "PublicUtils.h"

namespace AnswerWindowForm {

// Call this before the window is shown, since changing the flags of a visible window hides it. The
// helper is a child of the window and goes away with it.
void makeFloating(QWidget *window)
{
    window->setWindowFlags(window->windowFlags() | Qt::FramelessWindowHint);
    window->setAttribute(Qt::WA_TranslucentBackground);
    auto *frameless = new NcFramelessHelper(window);
    frameless->setMovable(true);
    frameless->setResizable(false);
    frameless->attachWidget(window);
}

// The window must not have a layout yet. Both output pointers are written without a test, so they
// must not be null; the widgets they receive belong to the title bar.
QVBoxLayout *smallWindowFrame(QWidget *window, const QString &title, QLabel **titlelabel, QPushButton **closeBtn)
{
    auto *outer = new QVBoxLayout(window);
    outer->setContentsMargins(0, 0, 0, 0);
    auto *backWidget = new QWidget(window);
    backWidget->setObjectName(QStringLiteral("backWidget"));
    backWidget->setStyleSheet(QStringLiteral("#backWidget{border-image:url(:/QuestionGrab/res/image/back_360.png);}"));
    outer->addWidget(backWidget);
    auto *v = new QVBoxLayout(backWidget);

    auto *titleWidget = new QWidget(backWidget);
    titleWidget->setObjectName(QStringLiteral("titleWidget"));
    titleWidget->setFixedHeight(40);
    auto *top = new QHBoxLayout(titleWidget);
    top->setContentsMargins(0, 0, 0, 0);
    *titlelabel = titleLabel(title, "titlelabel", titleWidget);
    *closeBtn = smallCloseButton(titleWidget);
    // Equal stretches centre the title in the space left of the close button, which puts it
    // slightly left of the window's middle.
    top->addStretch();
    top->addWidget(*titlelabel);
    top->addStretch();
    top->addWidget(*closeBtn);
    v->addWidget(titleWidget);
    return v;
}

QPushButton *smallCloseButton(QWidget *parent)
{
    auto *b = new QPushButton(parent);
    b->setObjectName(QStringLiteral("closeBtn"));
    b->setFixedSize(23, 23);
    b->setStyleSheet(QStringLiteral(
        "QPushButton{border-image:url(:/QuestionGrab/res/image/grab_dialog_close.svg);}"
        "QPushButton:hover,QPushButton:pressed{border-image:url(:/QuestionGrab/res/image/grab_dialog_close_press.svg);}"));
    return b;
}

QPushButton *redButton(const QString &text, const char *name, QWidget *parent)
{
    auto *b = new QPushButton(text, parent);
    b->setObjectName(QLatin1String(name));
    b->setFixedSize(133, 41);
    b->setStyleSheet(QStringLiteral("QPushButton{background:#DE6F6F;border-radius:4px;font-size:14px;color:white;}"
                                    "QPushButton:pressed{background:#BA5757;}"
                                    "QPushButton:disabled{background:#CCCCCC;}"));
    return b;
}

// Plain text keeps a title with angle brackets from being rendered as markup.
QLabel *titleLabel(const QString &text, const char *name, QWidget *parent)
{
    auto *l = new QLabel(text, parent);
    l->setObjectName(QLatin1String(name));
    l->setTextFormat(Qt::PlainText);
    l->setStyleSheet(QStringLiteral("font-size:16px;color:#333333;"));
    return l;
}

// Prepares a list that fills rows from left to right, wraps, and lays its items out again when the
// view changes size.
void setupStudentList(QListView *view)
{
    view->setAttribute(Qt::WA_AcceptTouchEvents);
    view->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    // The gesture is taken on the viewport, which receives the touches. Only touch scrolls this
    // way, so dragging with a mouse keeps its usual meaning.
    QScroller::grabGesture(view->viewport(), QScroller::TouchGesture);
    view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    view->setFlow(QListView::LeftToRight);
    view->setWrapping(true);
    view->setResizeMode(QListView::Adjust);
    view->setViewMode(QListView::IconMode);
    view->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
}

// Tries the given file first and falls back to the default picture when the name is empty or the
// file cannot be read. If neither loads, the label keeps what it showed.
void showAvatar(QLabel *label, const QString &avatarFile, const QString &uuid)
{
    QPixmap pix;
    if (!avatarFile.isEmpty())
        pix.load(avatarFile);
    if (pix.isNull())
        pix.load(PublicUtils::defaultAvatar(uuid));
    // The label needs its final size before this call, as the picture is scaled to it once.
    // Proportions are not kept: a 200 by 100 picture fills a 40 by 40 label completely.
    if (!pix.isNull())
        label->setPixmap(pix.scaled(label->size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
}

} // namespace AnswerWindowForm
