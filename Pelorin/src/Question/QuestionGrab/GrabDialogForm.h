#pragma once

#include <QList>

class QButtonGroup;
class QLabel;
class QRadioButton;
class QToolButton;
class QWidget;
class SpinBox;

// The widgets of the screenshot question dialog, built in code as a designer
// form would be: type, question count, option count, answer mode and the
// screenshot button.
class GrabDialogForm
{
public:
    void setupUi(QWidget *content);

    QLabel *titleLabel = nullptr;
    QToolButton *closeBtn = nullptr;
    QLabel *label_5 = nullptr;
    QToolButton *singleBtn = nullptr;
    QToolButton *mulBtn = nullptr;
    QToolButton *judgeBtn = nullptr;
    QToolButton *subBtn = nullptr;
    QLabel *label = nullptr;
    SpinBox *SpinWidget = nullptr;
    QWidget *optionWidget = nullptr;
    QLabel *label_2 = nullptr;
    QRadioButton *radioButton_2 = nullptr;
    QRadioButton *radioButton_3 = nullptr;
    QRadioButton *radioButton_4 = nullptr;
    QRadioButton *radioButton_5 = nullptr;
    QRadioButton *radioButton_6 = nullptr;
    QLabel *label_3 = nullptr;
    QToolButton *allBtn = nullptr;
    QToolButton *appointBtn = nullptr;
    QToolButton *raiseBtn = nullptr;
    QToolButton *randomBtn = nullptr;
    QToolButton *rushBtn = nullptr;
    QToolButton *reSendBtn = nullptr;
    // The type and the mode buttons share a parent: each row is a group of its own.
    QButtonGroup *typeGroup = nullptr;
    QButtonGroup *modeGroup = nullptr;

    // Type buttons by code 0..3, mode buttons by code 0..4, option buttons for 2..6.
    QList<QToolButton *> typeButtons() const { return {singleBtn, mulBtn, judgeBtn, subBtn}; }
    QList<QToolButton *> modeButtons() const { return {allBtn, appointBtn, raiseBtn, randomBtn, rushBtn}; }
    QList<QRadioButton *> optionButtons() const
    {
        return {radioButton_2, radioButton_3, radioButton_4, radioButton_5, radioButton_6};
    }
};
