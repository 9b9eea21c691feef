#pragma once

class QLabel;
class QListView;
class QPushButton;
class QWidget;

// Pieces shared by the member page and the ungrouped page.
namespace GroupPageParts {

// Bar of height 41 with the back button, the centred title and a line below.
QWidget *topBar(QWidget *parent, QPushButton **backButton, QLabel **title);
// Students as tiles in icon mode, scrolled by dragging.
QListView *studentView(QWidget *parent);
// "还没有人加入小组" under its picture ("emptyGroupPage").
QWidget *emptyPage(QWidget *parent);

} // namespace GroupPageParts
