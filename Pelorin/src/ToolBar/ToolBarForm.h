#pragma once

#include <QCoreApplication>

class IconToolButton;
class MoveToolButton;
class StudentNumTipBtn;
class QWidget;

// The toolbar's widgets: the badge, six tool buttons and the pack-up handle.
class ToolBarForm
{
    Q_DECLARE_TR_FUNCTIONS(ToolBar)
public:
    void setupUi(QWidget *toolBar);

    QWidget *shadowBg = nullptr;
    QWidget *widget_2 = nullptr;
    QWidget *classTipWgt = nullptr;
    StudentNumTipBtn *numTipWgt = nullptr;
    IconToolButton *btnBroadcast = nullptr;
    IconToolButton *btnInteractive = nullptr;
    IconToolButton *btnQuestion = nullptr;
    IconToolButton *btnRandomSelection = nullptr;
    IconToolButton *btnAnnotate = nullptr;
    IconToolButton *btnMore = nullptr;
    MoveToolButton *btnPackUp = nullptr;
};
