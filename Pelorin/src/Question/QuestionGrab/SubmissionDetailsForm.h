#pragma once

class QHBoxLayout;
class QLabel;
class QListWidget;
class QPushButton;
class QVBoxLayout;
class QWidget;

// The widgets of the objective results window, built in code as a designer
// form would be: title row, accuracy row, bars with the paging buttons, the
// answer-setting row and the question tabs.
class SubmissionDetailsForm
{
public:
    void setupUi(QWidget *window);

    QVBoxLayout *outerLayout = nullptr;
    QWidget *backWidget = nullptr;
    QWidget *titleWidget = nullptr;
    QLabel *titleLabel = nullptr;
    QPushButton *minBtn = nullptr;
    QPushButton *maxBtn = nullptr;
    QPushButton *closeBtn = nullptr;
    QWidget *widget_2 = nullptr;
    QLabel *accuracyTextLabel = nullptr;
    QLabel *accuracyLabel = nullptr;
    QLabel *label_4 = nullptr;
    QLabel *answerLabel = nullptr;
    QWidget *widget3 = nullptr;
    QPushButton *preBtn = nullptr;
    QWidget *answerWidget = nullptr;
    QListWidget *listWidget = nullptr;
    QPushButton *nextBtn = nullptr;
    QLabel *label_6 = nullptr;
    QHBoxLayout *optionHorizontalLayout = nullptr;
    QLabel *spaceLabel = nullptr;
    QPushButton *viewTopicBtn = nullptr;
    QPushButton *noAnswerBtn = nullptr;
    QWidget *bottomWidget = nullptr;
    QListWidget *titleListWidget = nullptr;
};
