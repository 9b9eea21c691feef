#pragma once

#include <QPixmap>
#include <QSize>
#include <QString>

class QHBoxLayout;
class QListWidget;
class QListWidgetItem;
class QPushButton;
class QWidget;
class QuestionSubjectivaItem;

namespace SubjectiveAnswers {
struct Answer;
}

// Pieces the windows of subjective answers build their forms from, and the
// steps they share.
namespace SubjectiveWindowForm {

// Frameless, translucent, movable and not resizable.
void makeFloating(QWidget *window);
// The 44 px white title row: gap, the title label, a stretch, then minBtn,
// maxBtn and closeBtn (15 x 15). Returns the row's layout; the label is
// inserted at index 1 so a window can put more after it.
QWidget *titleRow(QWidget *parent, const QString &title, const char *labelName, QPushButton **minBtn,
                  QPushButton **maxBtn, QPushButton **closeBtn);
// A 105 x 30 red button, grey when disabled.
QPushButton *redButton(const QString &text, const char *name, QWidget *parent);
// backWidget with its background image and a vertical layout of spacing 0.
QWidget *backWidget(QWidget *window);
// The look of maxBtn, backWidget and its layout margins for either state.
void setMaximisedLook(QPushButton *maxBtn, QWidget *backWidget, bool maximised);
// Per-pixel scrolling in 5 px steps, drag scrolling with the left button.
void setupAnswerList(QListWidget *list);
// The thin scroll bar of the answer columns.
QString thinScrollBarStyle(const QString &track);

// A fresh answer item for one answer, configured in the order the item
// expects, in a new entry at the end of list. Its picture clicks open the
// shared preview.
QuestionSubjectivaItem *addAnswerItem(QListWidget *list, const SubjectiveAnswers::Answer &answer,
                                      const QString &acty, const QSize &entryHint, const QSize &cell,
                                      const QSize &picture, int columns, bool detail, bool withEvaluation);
// Shows the question picture in the shared preview; an empty path becomes
// "topic.png" in the working folder, written from picture.
void showTopic(const QPixmap &picture, QString &path, QWidget *owner);

} // namespace SubjectiveWindowForm
