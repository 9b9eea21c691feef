#pragma once

#include <QString>

class QLabel;
class QListView;
class QPushButton;
class QVBoxLayout;
class QWidget;

// Pieces the answer-mode windows build their forms from.
namespace AnswerWindowForm {

// Frameless, translucent and draggable by the helper, as all of them are.
void makeFloating(QWidget *window);
// The 360 px wide frame of the small windows: the background, and a 40 px
// title row with the title label and the close button. Returns the layout
// below the title row, where the window adds its pages.
QVBoxLayout *smallWindowFrame(QWidget *window, const QString &title, QLabel **titlelabel, QPushButton **closeBtn);
// The 23 x 23 round close button of the small windows.
QPushButton *smallCloseButton(QWidget *parent);
// The 133 x 41 red button.
QPushButton *redButton(const QString &text, const char *name, QWidget *parent);
QLabel *titleLabel(const QString &text, const char *name, QWidget *parent);
// Icon-mode list flowing left to right, wrapping, touch scrolling.
void setupStudentList(QListView *view);
// A picture of the student's local avatar, or the default one of its uuid,
// scaled to exactly the size of the label.
void showAvatar(QLabel *label, const QString &avatarFile, const QString &uuid);

} // namespace AnswerWindowForm
