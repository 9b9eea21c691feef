#include "QuestionPopup.h"

#include <QHBoxLayout>

#include "IconToolButton.h"
#include "ToolButtonEntry.h"
#include "ToolId.h"

QuestionPopup::QuestionPopup(QWidget *parent)
    : ShadowDialog(parent)
{
    containWgt->setObjectName(QStringLiteral("QuestionPopup"));
    containWgt->setFixedSize(206, 120);
    containWgt->setStyleSheet(QStringLiteral("#QuestionPopup{\n\tbackground-color:#FFFFFF;\n}"));
    auto *row = new QHBoxLayout(containWgt);
    row->setContentsMargins(9, 9, 9, 9);
    grabBtn = new IconToolButton(containWgt);
    grabBtn->setObjectName(QStringLiteral("grabBtn"));
    dbBtn = new IconToolButton(containWgt);
    dbBtn->setObjectName(QStringLiteral("dbBtn"));
    for (IconToolButton *b : {grabBtn, dbBtn}) {
        b->setFixedSize(80, 80);
        row->addWidget(b);
    }
}

void QuestionPopup::initTools()
{
    setWindowFlags(Qt::Popup | Qt::FramelessWindowHint | Qt::NoDropShadowWindowHint);
    // Placed beside the toolbar by its size: the size of its form, before the first show.
    adjustSize();
    initToolButton({grabBtn, ToolId::ScreenshotQuestion, QObject::tr("grabQuestion"), QObject::tr("endGrabQuestion"), "grabQuestion.svg",
                     nullptr, QSize(31, 36)});
    initToolButton({dbBtn, ToolId::QuestionBank, QStringLiteral("题库出题"), QStringLiteral("结束出题"), "dbQuestion.svg",
                     "dbQuestionDisabled.svg", QSize(26, 30)});
}
